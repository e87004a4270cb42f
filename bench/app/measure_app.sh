#!/usr/bin/env bash
# The app as a player runs it, measured: time to the first frame, resident memory, and CPU
# while nobody touches it: a window on the match screen, on the login screen with the caret
# blinking in the user-name field, minimised, and on the match screen with the music playing
# into a silent audio device. Each line gives the CPU of the whole process and of its main
# thread, and how often the main thread woke up. Uses the display in $DISPLAY, or starts a
# virtual one (Xvfb) when there is none. Profiles and settings go to a temporary folder.
#   bash bench/app/measure_app.sh [build/bin/knightline] [seconds]
set -euo pipefail

app="${1:-build/bin/knightline}"
seconds="${2:-10}"
tmp="$(mktemp -d)"
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    Xvfb :77 -screen 0 1920x1080x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:77
    sleep 1
fi
command -v xdotool >/dev/null || { echo "needs xdotool (scripts/deps.sh installs it)"; exit 1; }

export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
hz="$(getconf CLK_TCK)"

# utime + stime of the process and of its main thread, and the main thread's voluntary
# context switches (each one a sleep that ended: a wake-up).
ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
main_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/task/$app_pid/stat"; }
wakes() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$app_pid/task/$app_pid/status"; }

start() {
    "$app" --size 540x960 "$@" 2>"$tmp/stderr" &
    app_pid=$!
    sleep 2
}

window() { xdotool search --sync --onlyvisible --pid "$app_pid" | head -n 1; }

measure() {
    local label=$1
    sleep 1
    local t0 m0 w0 t1 m1 w1
    t0="$(ticks)" m0="$(main_ticks)" w0="$(wakes)"
    sleep "$seconds"
    t1="$(ticks)" m1="$(main_ticks)" w1="$(wakes)"
    awk -v l="$label" -v a="$t0" -v b="$t1" -v c="$m0" -v d="$m1" -v e="$w0" -v f="$w1" \
        -v hz="$hz" -v s="$seconds" 'BEGIN {
            printf "%-40s CPU %5.2f%% of one core (main thread %5.2f%%), main thread wakes %6.1f/s\n",
                   l, 100 * (b - a) / hz / s, 100 * (d - c) / hz / s, (f - e) / s }'
}

stop() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

echo "idle over $seconds s, window 540x960:"
KNIGHTLINE_REPORT_STARTUP=1 start --screen match
grep "first frame" "$tmp/stderr" || echo "no first-frame report"
measure "match screen"
grep -E "VmRSS|VmHWM" "/proc/$app_pid/status"
win="$(window)"
# Without a window manager nobody iconifies a window; unmapping it is what one does.
xdotool windowminimize "$win" 2>/dev/null || true
sleep 0.5
if xwininfo -id "$win" | grep -q IsViewable; then
    xdotool windowunmap "$win"
fi
state="$(xwininfo -id "$win" | awk -F': ' '/Map State/ {print $2}')"
measure "match screen, minimised ($state)"
stop

start --screen login
win="$(window)"
xdotool mousemove --window "$win" 270 425 click 1  # into the user-name field
measure "login screen, caret blinking"
stop

SDL_AUDIODRIVER=dummy start --screen match
measure "match screen, music playing"
stop

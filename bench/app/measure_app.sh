#!/usr/bin/env bash
# The app as a player runs it, measured: time to the first frame, CPU while idle on the
# match screen, and resident memory. Uses the display in $DISPLAY, or starts a virtual one
# (Xvfb) when there is none. Profiles and settings go to a temporary folder.
#   bash bench/app/measure_app.sh [build/bin/knightline] [seconds]
set -euo pipefail

app="${1:-build/bin/knightline}"
seconds="${2:-10}"
tmp="$(mktemp -d)"
cleanup() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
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

export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" KNIGHTLINE_REPORT_STARTUP=1
"$app" 2>"$tmp/stderr" &
app_pid=$!
sleep 2
grep "first frame" "$tmp/stderr" || echo "no first-frame report"

ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
hz="$(getconf CLK_TCK)"
t0="$(ticks)"
sleep "$seconds"
t1="$(ticks)"
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "idle CPU: %.2f%% of one core over %d s\n", 100 * (b - a) / hz / s, s }'
grep -E "VmRSS|VmHWM" "/proc/$app_pid/status"

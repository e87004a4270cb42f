#!/usr/bin/env bash
# Two real windows on one virtual display play a match against each other through a local
# knightline-store, each played by a bot: White loses to the fool's mate. Prints both
# devices' summaries and whether their boards agree, and each window's CPU while it plays.
#   bash bench/app/two_windows.sh [build/bin]
set -euo pipefail

bin="${1:-build/bin}"
tmp="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    Xvfb :78 -screen 0 1280x1024x24 >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=:78
    sleep 1
fi
"$bin/knightline-store" --port 0 --db "$tmp/store.db" >"$tmp/store.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$tmp/store.out" && break; sleep 0.1; done
url="$(grep -o 'http://[^ ]*' "$tmp/store.out")"

export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" SDL_AUDIODRIVER=dummy
"$bin/knightline" --store "$url" --profile player1 --user alice --register alice-pass-1 \
    --bot list:f2f3,g2g4 --size 360x640 >"$tmp/white.json" 2>"$tmp/white.err" &
white=$!
pids+=($white)
"$bin/knightline" --store "$url" --profile player2 --user bob --register bob-pass-22 \
    --bot list:e7e5,d8h4 --chat Hello --size 360x640 >"$tmp/black.json" 2>"$tmp/black.err" &
black=$!
pids+=($black)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
sleep 3
w0=$(ticks $white); b0=$(ticks $black)
sleep 10
w1=$(ticks $white); b1=$(ticks $black)
hz="$(getconf CLK_TCK)"
awk -v a="$w0" -v b="$w1" -v c="$b0" -v d="$b1" -v hz="$hz" \
    'BEGIN { printf "CPU while playing: white %.2f%%, black %.2f%% of a core (10 s)\n",
             100 * (b - a) / hz / 10, 100 * (d - c) / hz / 10 }'
wait $white $black || true
echo "white: $(cat "$tmp/white.json")"
echo "black: $(cat "$tmp/black.json")"
board() { grep -o '"board":"[^"]*"' "$1" | tail -1; }
if [ -n "$(board "$tmp/white.json")" ] && [ "$(board "$tmp/white.json")" = "$(board "$tmp/black.json")" ]; then
    echo "boards agree: $(board "$tmp/white.json")"
else
    echo "boards differ"; exit 1
fi

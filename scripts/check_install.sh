#!/usr/bin/env bash
# Checks what a user gets: installs a built tree into a temporary prefix and runs the
# installed programs from there, renders the manual pages, builds the Debian package, checks
# it with lintian and installs it into a scratch root.
#     bash scripts/check_install.sh [BUILD_DIR]   (default: build, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
tmp=$(mktemp -d)
store_pid=
cleanup() {
  if [ -n "$store_pid" ]; then kill "$store_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "check_install: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# The programs run with nothing of the developer's: no assets variable, an empty home, no
# display (the screenshot is drawn offscreen, sound goes nowhere).
clean_env=(env -u KNIGHTLINE_ASSETS -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u DISPLAY
  HOME="$tmp/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
run_clean() { "${clean_env[@]}" "$@"; }
mkdir -p "$tmp/home"

# The same screen as the build tree's app draws, and a different one once the banner
# pictures under ASSETS change: the app reads the assets of its own install, not the source
# tree's.
check_app() {
  local app=$1 assets=$2 name=$3
  local shot=(--screenshot "$tmp/$name.png" --screen menu --show-ad banner)
  run_clean "$app" "${shot[@]}" 2>/dev/null || fail "$app --screenshot failed"
  cmp -s "$tmp/reference.png" "$tmp/$name.png" || fail "$app draws another picture than the build"
  cp -a "$assets/ads/house-banner" "$tmp/banner-kept"
  for picture in "$assets"/ads/house-banner/*.png; do
    cp "$assets/../../icons/hicolor/256x256/apps/knightline.png" "$picture"
  done
  run_clean "$app" "${shot[@]}" 2>/dev/null || fail "$app --screenshot failed"
  if cmp -s "$tmp/reference.png" "$tmp/$name.png"; then
    fail "$app does not read the assets in $assets"
  fi
  rm -rf "$assets/ads/house-banner"
  mv "$tmp/banner-kept" "$assets/ads/house-banner"
}

step "install into a temporary prefix"
cmake --install "$build" --prefix "$tmp/prefix" > "$tmp/install.log" ||
  { cat "$tmp/install.log"; fail "cmake --install failed"; }
for f in bin/knightline bin/knightline-store bin/knightline-perft bin/knightline-engine \
  share/knightline/assets/templates/GameCanvas.json \
  share/knightline/assets/ads/house-banner \
  share/applications/knightline.desktop \
  share/icons/hicolor/48x48/apps/knightline.png \
  share/icons/hicolor/256x256/apps/knightline.png \
  share/man/man6/knightline.6.gz share/man/man1/knightline-store.1.gz \
  share/man/man1/knightline-perft.1.gz share/man/man1/knightline-engine.1.gz \
  lib/systemd/system/knightline-store.service share/knightline-store/owners.json \
  share/doc/knightline/copyright share/doc/knightline/changelog.Debian.gz; do
  [ -e "$tmp/prefix/$f" ] || fail "the install lacks $f"
done
unit=$tmp/prefix/lib/systemd/system/knightline-store.service
grep -qx "ExecStart=$tmp/prefix/bin/knightline-store .*--listen 127.0.0.1 .*" "$unit" ||
  fail "the unit does not start the installed store on loopback: $(grep ExecStart= "$unit")"
grep -qx "ExecStart=.* --owners $tmp/prefix/share/knightline-store/owners.json" "$unit" ||
  fail "the unit does not keep owned records with the installed rules: $(grep ExecStart= "$unit")"
desktop-file-validate "$tmp/prefix/share/applications/knightline.desktop"
if command -v systemd-analyze > /dev/null; then
  # The unit's Documentation= names the installed manual page.
  MANPATH="$tmp/prefix/share/man" systemd-analyze verify "$unit"
else
  echo "   (systemd-analyze not installed: the unit is not verified)"
fi

step "the manual pages render without a warning"
for page in man6/knightline.6 man1/knightline-store.1 man1/knightline-perft.1 \
  man1/knightline-engine.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$tmp/prefix/share/man/$page.gz" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  MANWIDTH=80 man -P cat -l "$tmp/prefix/share/man/$page.gz" | grep -q '^NAME' ||
    fail "$page renders no NAME section"
done

# Moved away from where it was installed, the prefix is found from the programs' own place.
mv "$tmp/prefix" "$tmp/moved"
prefix=$tmp/moved

step "the installed app draws a screenshot from its own assets"
run_clean "$build/bin/knightline" --screenshot "$tmp/reference.png" --screen menu \
  --show-ad banner 2>/dev/null || fail "the build's app cannot draw the reference picture"
run_clean "$prefix/bin/knightline" --help | grep -q -- --screenshot || fail "knightline --help"
check_app "$prefix/bin/knightline" "$prefix/share/knightline/assets" prefix

step "the installed store answers a write and a read"
# Started by env itself (which becomes the store), so that the signal reaches the store.
"${clean_env[@]}" "$prefix/bin/knightline-store" --port 0 --db "$tmp/store.db" \
  > "$tmp/store.out" 2> "$tmp/store.err" &
store_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$tmp/store.out" && break
  kill -0 "$store_pid" 2>/dev/null || { cat "$tmp/store.err"; fail "the store did not start"; }
  sleep 0.1
done
url=$(sed -n 's/^listening on //p' "$tmp/store.out")
[ -n "$url" ] || fail "the store did not say where it listens"
curl -fsS -X PUT -d '{"coins":200}' "${url}check/alice.json" > /dev/null
[ "$(curl -fsS "${url}check.json")" = '{"alice":{"coins":200}}' ] || fail "the store read back"
kill -TERM "$store_pid"
wait "$store_pid" || fail "the store did not stop cleanly on SIGTERM"
store_pid=
[ -s "$tmp/store.db" ] || fail "the store wrote no database"

step "the installed perft counts"
start="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"
[ "$(run_clean "$prefix/bin/knightline-perft" --fen "$start" --depth 3)" = 8902 ] ||
  fail "knightline-perft"

step "the installed engine answers UCI"
engine_out=$(printf 'uci\nposition fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\ngo depth 2\n' |
  run_clean "$prefix/bin/knightline-engine")
grep -qx uciok <<< "$engine_out" && grep -qx 'bestmove a1a8' <<< "$engine_out" ||
  fail "knightline-engine: $engine_out"

step "build the Debian package"
rm -f "$build"/packages/knightline_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$tmp/cpack" > "$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=("$build"/packages/knightline_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package"
deb=${debs[0]}
expected=knightline_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb
[ "$(basename "$deb")" = "$expected" ] || fail "the package is $(basename "$deb"), not $expected"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libsqlite3-0 libstdc++6 fonts-dejavu-core; do
  grep -Eq "(^|, )${lib//+/\\+}( |,|$)" <<< "$depends" || fail "Depends lacks $lib: $depends"
done
echo "   $(basename "$deb"): Depends: $depends"

step "lintian"
# Expected warnings: the package is not uploaded to Debian, so no bug of an intent to
# package is closed; the store server, the perft tool and the engine are not games, so they stay in
# /usr/bin where an operator's PATH finds them, beside the game in /usr/games.
status=0
report=$(lintian --fail-on error,warning \
  --suppress-tags initial-upload-closes-no-bugs,package-section-games-but-has-usr-bin \
  "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<< "$report" || true
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"

step "install the package into a scratch root"
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root holds none of the libraries the package depends on; the host's serve.
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" \
  > "$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i failed"; }
dpkg --root="$root" -s knightline | grep -qx 'Status: install ok installed' ||
  fail "dpkg does not list the package as installed"
listed() { sed -e 's|^\./|/|' -e 's|/$||' | grep -vx -e '' -e '/' -e '\.' -e '/\.' | sort; }
dpkg-deb -c "$deb" | awk '{print $6}' | listed > "$tmp/in-package"
dpkg --root="$root" -L knightline | listed > "$tmp/dpkg-says"
(cd "$root" && find . -path ./var -prune -o -print) | listed > "$tmp/on-disk"
diff "$tmp/in-package" "$tmp/dpkg-says" || fail "dpkg -L differs from the package's list"
diff "$tmp/in-package" "$tmp/on-disk" || fail "the files on disk differ from the package's list"
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/usr/lib/systemd/system/knightline-store.service")
[ "$exec_start" = /usr/bin/knightline-store ] && [ -x "$root$exec_start" ] ||
  fail "the packaged unit starts $exec_start"
check_app "$root/usr/games/knightline" "$root/usr/share/knightline/assets" package

echo "install and package checks passed ($(basename "$deb"))"

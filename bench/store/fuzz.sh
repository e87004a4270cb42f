#!/usr/bin/env bash
# Builds the store's fuzz harnesses with clang's libFuzzer (ASan and UBSan on) in build-fuzz/
# and runs each for a bounded time. Installs clang with apt-get when no clang with libFuzzer
# and C++23 is there.
#
#   bash bench/store/fuzz.sh [seconds per harness]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-60}"
clang="$(command -v clang++-19 || true)"
if [ -z "$clang" ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends clang-19 libclang-rt-19-dev
  clang="$(command -v clang++-19)"
fi

build="$root/build-fuzz"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clang" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DKL_BUILD_SDL=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j4 --target kl_fuzz_json kl_fuzz_request_handler kl_fuzz_http_parser

status=0
for harness in fuzz_json fuzz_request_handler fuzz_http_parser; do
  corpus="$build/corpus/$harness"
  mkdir -p "$corpus"
  echo "== $harness, ${seconds}s"
  log="$build/$harness.log"
  if (cd "$build" && "$build/bin/kl_$harness" -max_total_time="$seconds" -max_len=65536 \
      -print_final_stats=1 "$corpus" >"$log" 2>&1); then
    grep -E "^Done|stat::number_of_executed_units" "$log"
  else
    grep -E "ERROR|SUMMARY|crash-|leak-|timeout-" "$log" || tail -20 "$log"
    status=1
  fi
done
exit "$status"

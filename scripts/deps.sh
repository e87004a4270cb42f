#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the app need, when any is missing.
# Idempotent and quick when everything is there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang-format-16 python3
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  libcurl4-openssl-dev libboost-dev libsqlite3-dev libsodium-dev libicu-dev libssl-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev fonts-dejavu-core
  # xvfb: a virtual display for the app's benchmarks and for manual runs without a screen.
  curl xvfb
  # xdotool: the app benchmark clicks into a field and minimises its window.
  xdotool
  # The install and package check: dpkg-shlibdeps (dpkg-dev) and file find the package's
  # Depends for cpack; lintian, man-db and desktop-file-utils check what it ships.
  dpkg-dev file lintian man-db desktop-file-utils
  # stockfish: only the engine benchmark, which times the same perft counts with it.
  stockfish
  # The PostgreSQL storage (libpq) and its tests: a throwaway server per test, and the
  # replicated cluster of scripts/cluster (etcd, Patroni with its etcd client, HAProxy).
  postgresql-15 libpq-dev patroni python3-etcd etcd-server etcd-client haproxy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

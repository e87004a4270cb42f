#!/usr/bin/env bash
# Requests per second for one 230-byte record over keep-alive: knightline-store against nginx
# serving the same bytes as a static file, both on the same two cores (nginx with two
# workers, the store with --threads 2), wrk on two other cores. Installs nginx and wrk with
# apt-get when they are missing.
#
#   bash bench/store/compare_nginx.sh [build/bin/knightline-store] [seconds] [connections]
#
# Cores: SERVER_CPUS (default 0,1) and CLIENT_CPUS (default 2,3).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
store_bin="${1:-$root/build/bin/knightline-store}"
seconds="${2:-10}"
connections="${3:-64}"
server_cpus="${SERVER_CPUS:-0,1}"
client_cpus="${CLIENT_CPUS:-2,3}"

missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The record: 230 bytes of an account.
record='{"Username":"bench","enemyUsername":"default1","GameCode":"0","isInGame":false,"Password":"$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub","isLookingForGame":false,"Coins":100,"isOnline":true}'
pad=$((230 - ${#record} - 9))
record="${record%\}},\"Pad\":\"$(printf '%*s' "$pad" '' | tr ' ' x)\"}"
chmod 755 "$work"  # nginx workers may run as another user
mkdir -p "$work/www/users"
printf '%s' "$record" >"$work/www/users/bench.json"

nginx_port="$(free_port)"
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  sendfile on;
  tcp_nodelay on;
  open_file_cache max=16;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
taskset -c "$server_cpus" "$nginx_bin" -c "$work/nginx.conf" -p "$work" &
pids+=($!)

store_port="$(free_port)"
taskset -c "$server_cpus" "$store_bin" --listen 127.0.0.1 --port "$store_port" \
  --db "$work/store.db" --threads 2 >"$work/store.out" 2>"$work/store.err" &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q listening "$work/store.out" 2>/dev/null && break
  sleep 0.05
done
curl -s -o /dev/null -X PUT --data-binary "$record" "http://127.0.0.1:$store_port/users/bench.json"
sleep 0.5

[ "$(curl -s "http://127.0.0.1:$nginx_port/users/bench.json")" = "$record" ] || {
  echo "nginx does not serve the record" >&2; exit 1; }
[ "$(curl -s "http://127.0.0.1:$store_port/users/bench.json")" = "$record" ] || {
  echo "the store does not serve the record" >&2; exit 1; }

run() {
  taskset -c "$client_cpus" wrk -t2 -c"$connections" -d"${seconds}s" --latency "$1" |
    awk '/Requests\/sec/ {rps=$2} /99%/ {p99=$2} END {print rps, p99}'
}
# A short warm-up of each, then the measured runs.
taskset -c "$client_cpus" wrk -t2 -c"$connections" -d2s "http://127.0.0.1:$nginx_port/users/bench.json" >/dev/null
taskset -c "$client_cpus" wrk -t2 -c"$connections" -d2s "http://127.0.0.1:$store_port/users/bench.json" >/dev/null
read -r nginx_rps nginx_p99 < <(run "http://127.0.0.1:$nginx_port/users/bench.json")
read -r store_rps store_p99 < <(run "http://127.0.0.1:$store_port/users/bench.json")
echo "record of ${#record} bytes, keep-alive, $connections connections, servers on CPUs $server_cpus, wrk on $client_cpus, ${seconds}s"
printf 'nginx (2 workers)         %10.0f requests/s  p99 %s\n' "$nginx_rps" "$nginx_p99"
printf 'knightline-store (2 thr.) %10.0f requests/s  p99 %s\n' "$store_rps" "$store_p99"
awk -v s="$store_rps" -v n="$nginx_rps" 'BEGIN {printf "store / nginx: %.2f\n", s / n}'

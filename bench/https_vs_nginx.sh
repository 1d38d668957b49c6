#!/bin/bash
# Requests per second of kdserver's HTTPS engine against nginx, one request per new TLS
# connection, the same small page and certificate, one server core each, on 127.0.0.1 only.
# Prints each run, the full-handshake ratio kdserver / nginx, both servers' rate with TLS
# session resumption, and the peak memory (VmHWM) of each server.
#
# usage: bench/https_vs_nginx.sh            (environment: ROUNDS, RUN_SECONDS, SERVER_CPU,
#                                            CLIENT_CPUS, CLIENT_THREADS, CONNECTIONS)
set -euo pipefail

ROUNDS=${ROUNDS:-3}
RUN_SECONDS=${RUN_SECONDS:-5}
SERVER_CPU=${SERVER_CPU:-1}
CLIENT_CPUS=${CLIENT_CPUS:-2-7}
CLIENT_THREADS=${CLIENT_THREADS:-6}
CONNECTIONS=${CONNECTIONS:-16}
KD_PORT=${KD_PORT:-18443}
NGINX_PORT=${NGINX_PORT:-18444}
PAGE_PATH=/folder/index.html

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"

if ! command -v nginx >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y nginx; else sudo apt-get install -y nginx; fi
fi

cmake -S "$repo" -B "$build" -DKD_BUILD_BENCH=ON -DKD_BUILD_TESTS=OFF \
  -DKD_BUILD_STAGE=final -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target kd_bench_server kd_tls_load >/dev/null
bin="$build/bin"

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The page: about 600 bytes of HTML, readable by nginx's worker user.
mkdir -p "$work/www/folder"
chmod 755 "$work"
{
  echo "<!DOCTYPE html><html><head><title>Benchmark page</title></head><body>"
  for i in $(seq 1 10); do echo "<p>Line $i of the small page served by both servers.</p>"; done
  echo "</body></html>"
} >"$work/www/folder/index.html"

# nginx gets the same certificate, its key decrypted into the temporary folder.
phrase=$(sed -n 's/^[[:space:]]*certificatePassPhrase[[:space:]]*=[[:space:]]*//p' \
  "$bin/kdserver.conf" | tr -d '\r' | head -n 1)
openssl x509 -in "$bin/certificatefilepk_lite.crt" -out "$work/cert.pem"
(umask 077 && KD_PASS="$phrase" openssl pkey -in "$bin/certificatefilepk_lite.crt" \
  -passin env:KD_PASS -out "$work/key.pem")

cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  default_type text/html;
  server {
    listen 127.0.0.1:$NGINX_PORT ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305;
    ssl_ecdh_curve X25519:prime256v1:secp384r1;
    ssl_prefer_server_ciphers off;
    ssl_session_tickets on;
    root $work/www;
  }
}
CONF

wait_for_port() {
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "server on port $1 did not start" >&2
  return 1
}

# Peak resident memory in kB of a process and its children.
peak_kb() {
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1" || true); do
    total=$((total + $(awk '/VmHWM/ {print $2}' "/proc/$pid/status")))
  done
  echo "$total"
}

start_server() {  # name
  if [ "$1" = kdserver ]; then
    taskset -c "$SERVER_CPU" "$bin/kd_bench_server" --port "$KD_PORT" \
      --folder "$work/www/folder" --seconds 600 >/dev/null &
    server_pid=$!
    wait_for_port "$KD_PORT"
  else
    taskset -c "$SERVER_CPU" nginx -c "$work/nginx.conf" -p "$work" &
    server_pid=$!
    wait_for_port "$NGINX_PORT"
  fi
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# Runs the load client once; echoes "rps peak_kb".
measure() {  # name [--resume]
  local name=$1 port
  shift
  [ "$name" = kdserver ] && port=$KD_PORT || port=$NGINX_PORT
  start_server "$name"
  local out
  out=$(taskset -c "$CLIENT_CPUS" "$bin/kd_tls_load" --port "$port" --path "$PAGE_PATH" \
    --threads "$CLIENT_THREADS" --connections "$CONNECTIONS" --seconds "$RUN_SECONDS" "$@")
  local peak
  peak=$(peak_kb "$server_pid")
  stop_server
  echo "$out" | grep -q "failed=0 " || echo "  warning ($name): $out" >&2
  echo "$(echo "$out" | sed -n 's/.*rps=\([0-9.]*\).*/\1/p') $peak"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

declare -a kd_full nginx_full kd_mem nginx_mem
echo "one request per TLS connection, page $PAGE_PATH, server on CPU $SERVER_CPU," \
  "client $CLIENT_THREADS threads x $CONNECTIONS connections on CPUs $CLIENT_CPUS," \
  "${RUN_SECONDS}s per run"
for round in $(seq 1 "$ROUNDS"); do
  # Alternate which server goes first.
  if [ $((round % 2)) -eq 1 ]; then order="nginx kdserver"; else order="kdserver nginx"; fi
  for name in $order; do
    read -r rps peak < <(measure "$name")
    printf '  round %d  %-8s full handshake  %8.1f req/s  peak %6d kB\n' "$round" "$name" "$rps" "$peak"
    if [ "$name" = kdserver ]; then kd_full+=("$rps"); kd_mem+=("$peak");
    else nginx_full+=("$rps"); nginx_mem+=("$peak"); fi
  done
done

read -r kd_resumed kd_resumed_mem < <(measure kdserver --resume)
read -r nginx_resumed _ < <(measure nginx --resume)

kd_median=$(printf '%s\n' "${kd_full[@]}" | median)
nginx_median=$(printf '%s\n' "${nginx_full[@]}" | median)
kd_peak=$(printf '%s\n' "${kd_mem[@]}" "$kd_resumed_mem" | sort -n | tail -1)
nginx_peak=$(printf '%s\n' "${nginx_mem[@]}" | sort -n | tail -1)
echo
printf 'full handshake (median of %d): kdserver %.1f req/s, nginx %.1f req/s\n' \
  "$ROUNDS" "$kd_median" "$nginx_median"
printf 'ratio kdserver / nginx: %.3f\n' "$(awk -v a="$kd_median" -v b="$nginx_median" 'BEGIN {print a / b}')"
printf 'with TLS session resumption: kdserver %.1f req/s, nginx %.1f req/s\n' \
  "$kd_resumed" "$nginx_resumed"
printf 'peak memory (VmHWM): kdserver %d kB, nginx %d kB (master + worker)\n' \
  "$kd_peak" "$nginx_peak"

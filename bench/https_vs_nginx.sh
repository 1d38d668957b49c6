#!/bin/bash
# Requests per second of kdserver's HTTPS engine against nginx (one worker), one request per new
# TLS connection, the same pages, certificate and TLS settings, each server pinned to one core
# and the load tools to the others, on 127.0.0.1 only. Rows: 1 KB, 100 KB and 900 KB pages with
# full TLS 1.3 handshakes and resumed ones (1 KB also resumed over TLS 1.2). Every row is
# measured by our own client (bench/tls_load.cpp), and by an independent tool where one does
# that kind of handshake: ab makes a full handshake per request, wrk resumes its TLS 1.3
# session on each new connection (it reuses its SSL objects). The servers are alternated over rounds; each figure is the median of the
# rounds. Prints the ratio kdserver / nginx per row and tool, both of requests per second and
# of requests per second of server CPU time (the machine may be shared: a server that is not
# given its whole core still shows its cost per request), and each server's peak memory.
#
# usage: bench/https_vs_nginx.sh   (environment: ROUNDS, RUN_SECONDS, SERVER_CPU, CLIENT_CPUS,
#                                   CLIENT_THREADS, CONNECTIONS, ROWS, TOOLS, KD_PORT,
#                                   NGINX_PORT)
set -euo pipefail

ROUNDS=${ROUNDS:-3}
RUN_SECONDS=${RUN_SECONDS:-4}
SERVER_CPU=${SERVER_CPU:-1}
CLIENT_CPUS=${CLIENT_CPUS:-2-7}
CLIENT_THREADS=${CLIENT_THREADS:-6}
CONNECTIONS=${CONNECTIONS:-16}
# kdserver's port, 0 for a free one the system chooses; nginx's is fixed.
KD_PORT=${KD_PORT:-0}
NGINX_PORT=${NGINX_PORT:-18444}
# Rows as page:handshake (full, resumed, resumed12); tools as ours, wrk, ab.
ROWS=${ROWS:-"1k:full 1k:resumed 1k:resumed12 100k:full 100k:resumed 900k:full 900k:resumed"}
TOOLS=${TOOLS:-"ours wrk ab"}

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench-setup.sh"
install_missing nginx:nginx wrk:wrk ab:apache2-utils
build_targets kd_bench_server kd_tls_load

work=$(mktemp -d)
cleanup() {
  stop_server
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The pages, readable by nginx's worker user: HTML of exactly 1 KB, 100 KB and 900 KB.
mkdir -p "$work/www/folder"
chmod 755 "$work"
make_page() {  # name bytes
  local line="<p>A line of the benchmark page served by both servers, the same bytes.</p>"
  {
    echo "<!DOCTYPE html><html><head><title>Benchmark page</title></head><body>"
    for _ in $(seq 1 $(($2 / ${#line} + 1))); do echo "$line"; done
  } >"$work/www/folder/$1.html"
  truncate -s "$2" "$work/www/folder/$1.html"
}
make_page 1k 1024
make_page 100k 102400
make_page 900k 921600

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

# The server's process and its children (nginx: master + worker), whose CPU time and peak
# memory are added up.
# shellcheck disable=SC2046
server_processes() { echo "$server_pid" $(pgrep -P "$server_pid" || true); }

# Starts the server and sets port to the one it listens on.
start_server() {  # name
  if [ "$1" = kdserver ]; then
    taskset -c "$SERVER_CPU" "$bin/kd_bench_server" --port "$KD_PORT" \
      --folder "$work/www/folder" --seconds 600 >"$work/server.out" &
    server_pid=$!
    wait_for_listening "$work/server.out"
  else
    taskset -c "$SERVER_CPU" nginx -c "$work/nginx.conf" -p "$work" &
    server_pid=$!
    port=$NGINX_PORT
    wait_for_port "$port"
  fi
}

# Runs one tool once against one server; echoes "rps peak_kb requests_per_cpu_second".
measure() {  # name tool page handshake
  local name=$1 tool=$2 page=$3 handshake=$4 port out rps count
  start_server "$name"
  local url="https://127.0.0.1:$port/folder/$page.html"
  local ticks_before
  # shellcheck disable=SC2046
  ticks_before=$(cpu_ticks $(server_processes))
  case $tool in
    ours)
      local extra=()
      [ "$handshake" != full ] && extra+=(--resume)
      [ "$handshake" = resumed12 ] && extra+=(--tls12)
      out=$(taskset -c "$CLIENT_CPUS" "$bin/kd_tls_load" --port "$port" \
        --path "/folder/$page.html" --threads "$CLIENT_THREADS" --connections "$CONNECTIONS" \
        --seconds "$RUN_SECONDS" --warmup 0 "${extra[@]}")
      echo "$out" | grep -q "failed=0 " || echo "  warning ($name $tool): $out" >&2
      rps=$(echo "$out" | sed -n 's/.*rps=\([0-9.]*\).*/\1/p')
      count=$(echo "$out" | sed -n 's/^requests=\([0-9]*\).*/\1/p')
      ;;
    wrk)
      # wrk reuses each connection's SSL object, and so resumes its session, on reconnecting.
      out=$(taskset -c "$CLIENT_CPUS" wrk -t "$CLIENT_THREADS" -c $((CLIENT_THREADS * CONNECTIONS)) \
        -d "${RUN_SECONDS}s" -H "Connection: close" "$url" 2>&1)
      echo "$out" | grep -qE "Non-2xx|Socket errors: connect [1-9]|read [1-9]" &&
        echo "  warning ($name $tool): $(echo "$out" | grep -E 'Non-2xx|Socket errors')" >&2
      rps=$(echo "$out" | sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p')
      count=$(echo "$out" | sed -n 's/^ *\([0-9]*\) requests in.*/\1/p')
      ;;
    ab)
      # ab is single-threaded: one process per client thread, their rates summed, each bounded
      # in time (-t) and count (-n).
      local pids=() i
      for i in $(seq 1 "$CLIENT_THREADS"); do
        taskset -c "$CLIENT_CPUS" ab -q -t "$RUN_SECONDS" -n 2000000 -c "$CONNECTIONS" \
          -f TLS1.3 "$url" >"$work/ab.$i" 2>&1 &
        pids+=($!)
      done
      wait "${pids[@]}" || true
      rps=$(cat "$work"/ab.* | awk '/^Requests per second:/ {s += $4} END {print s + 0}')
      count=$(cat "$work"/ab.* | awk '/^Complete requests:/ {s += $3} END {print s + 0}')
      grep -hE "^(Failed requests|Non-2xx responses):" "$work"/ab.* | grep -v ": *0$" |
        sed "s/^/  warning ($name ab): /" >&2 || true
      rm -f "$work"/ab.*
      ;;
  esac
  local peak ticks
  # shellcheck disable=SC2046
  ticks=$(($(cpu_ticks $(server_processes)) - ticks_before))
  # shellcheck disable=SC2046
  peak=$(peak_kb $(server_processes))
  stop_server
  echo "$rps $peak $(awk -v n="${count:-0}" -v t="$ticks" -v hz="$ticks_per_second" \
    'BEGIN {printf "%.1f", (t > 0 ? n * hz / t : 0)}')"
}

echo "one request per TLS connection, servers on CPU $SERVER_CPU, clients on CPUs $CLIENT_CPUS" \
  "($CLIENT_THREADS threads x $CONNECTIONS connections), ${RUN_SECONDS}s per run, $ROUNDS rounds"
summary=()
kd_peak=0
nginx_peak=0
for row in $ROWS; do
  page=${row%%:*}
  handshake=${row#*:}
  for tool in $TOOLS; do
    [ "$tool" = ab ] && [ "$handshake" != full ] && continue
    [ "$tool" = wrk ] && [ "$handshake" != resumed ] && continue
    kd=()
    ng=()
    kd_cpu=()
    ng_cpu=()
    for round in $(seq 1 "$ROUNDS"); do
      # Alternate which server goes first.
      if [ $((round % 2)) -eq 1 ]; then order="nginx kdserver"; else order="kdserver nginx"; fi
      for name in $order; do
        read -r rps peak per_cpu < <(measure "$name" "$tool" "$page" "$handshake")
        printf '  %-5s %-10s %-4s round %d  %-8s %9.1f req/s %9.1f req/cpu-s  peak %6d kB\n' \
          "$page" "$handshake" "$tool" "$round" "$name" "$rps" "$per_cpu" "$peak"
        if [ "$name" = kdserver ]; then
          kd+=("$rps")
          kd_cpu+=("$per_cpu")
          [ "$peak" -gt "$kd_peak" ] && kd_peak=$peak
        else
          ng+=("$rps")
          ng_cpu+=("$per_cpu")
          [ "$peak" -gt "$nginx_peak" ] && nginx_peak=$peak
        fi
      done
    done
    kd_median=$(printf '%s\n' "${kd[@]}" | median)
    ng_median=$(printf '%s\n' "${ng[@]}" | median)
    kd_cpu_median=$(printf '%s\n' "${kd_cpu[@]}" | median)
    ng_cpu_median=$(printf '%s\n' "${ng_cpu[@]}" | median)
    summary+=("$(printf '%-5s %-10s %-4s  %9.1f %9.1f  %5.2f   %9.1f %9.1f  %5.2f' "$page" \
      "$handshake" "$tool" "$kd_median" "$ng_median" \
      "$(awk -v a="$kd_median" -v b="$ng_median" 'BEGIN {print (b > 0 ? a / b : 0)}')" \
      "$kd_cpu_median" "$ng_cpu_median" \
      "$(awk -v a="$kd_cpu_median" -v b="$ng_cpu_median" 'BEGIN {print (b > 0 ? a / b : 0)}')")")
  done
done
echo
echo "medians           req/s: kdserver     nginx  ratio   req/cpu-s: kdserver   nginx  ratio"
printf '%s\n' "${summary[@]}"
printf 'peak memory (VmHWM): kdserver %d kB, nginx %d kB (master + worker)\n' \
  "$kd_peak" "$nginx_peak"

#!/bin/bash
# The client commands measured by an independent load tool: wrk posts sealed command bodies,
# made beforehand with the server's own envelope code (kd_command_envelopes), round-robin to a
# final-stage kdserver (kd_command_server) pinned to one core, wrk on the others, 127.0.0.1
# only. Every request is on a new connection (wrk resumes its TLS session on reconnecting);
# every reply must be status 200 with a sealed "<Data>" body, and each logged command must add
# its success line to the server log ("<uru>", "<uud>", "<udd>") with no "<dbf>" line.
#
# Rows: the 1 KB page (the yardstick, served by the same process and measured the same way),
# KDPing, KDUserLogin of many stored users (details unchanged, so nothing is written),
# KDWriteData of 64 KB and 900 KB (a payload of its own in every body: no upload repeats what
# its user has stored, so SQLite cannot skip unchanged pages), KDReadData of 64 KB and 900 KB.
# For each: requests/s, server CPU per request (utime + stime from /proc/PID/stat, divided by
# the server's own count of handled commands where it logs them, else by wrk's count), the
# CPU beyond the page's, and peak resident memory during the run (VmHWM, reset before each
# run to what the server holds then, which after a 900 KB row may still be that row's memory).
# The rows are run in rounds, the order reversed every other round; each figure is the median
# of the rounds, and the highest peak of each server is printed too. Repeated for each number
# of stored users.
#
# usage: bench/commands_wrk.sh   (environment: ROUNDS, RUN_SECONDS, SERVER_CPU, CLIENT_CPUS,
#                                 THREADS, CONNECTIONS, USERS, ROWS, DATA_USERS, KD_PORT)
set -euo pipefail

ROUNDS=${ROUNDS:-3}
RUN_SECONDS=${RUN_SECONDS:-5}
SERVER_CPU=${SERVER_CPU:-1}
CLIENT_CPUS=${CLIENT_CPUS:-2-7}
THREADS=${THREADS:-4}
CONNECTIONS=${CONNECTIONS:-16}
# Stored users (login rows) of each server started; the login bodies are spread over them.
USERS=${USERS:-"1 100000"}
ROWS=${ROWS:-"page ping login write64 read64 write900 read900"}
# Users who upload and download, apart from the stored ones: registered through the protocol.
DATA_USERS=${DATA_USERS:-16}
# The server's port; 0 lets the system choose a free one.
KD_PORT=${KD_PORT:-0}

# Distinct login bodies at most, and upload bodies per data user.
MAX_LOGIN_BODIES=1000
SMALL_BODIES_PER_USER=16
LARGE_BODIES_PER_USER=4
SMALL_BYTES=65536
LARGE_BYTES=921600

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench-setup.sh"
install_missing wrk:wrk curl:curl
build_targets kd_command_server kd_command_envelopes
lua="$repo/bench/commands_wrk.lua"

work=$(mktemp -d)
trap 'stop_server; rm -rf "$work"' EXIT

# ---- the bodies ----
bodies() {  # folder command prefix users count bytes seed
  "$bin/kd_command_envelopes" --out "$work/bodies/$1" --command "$2" --prefix "$3" \
    --users "$4" --count "$5" --bytes "$6" --seed "$7"
}
echo "sealing the request bodies..."
bodies ping KDPing bench- 1 1 0 0
for size in small large; do
  [ $size = small ] && bytes=$SMALL_BYTES per_user=$SMALL_BODIES_PER_USER
  [ $size = large ] && bytes=$LARGE_BYTES per_user=$LARGE_BODIES_PER_USER
  bodies "register-$size" KDUserLogin "bench-$size-" "$DATA_USERS" "$DATA_USERS" 0 0
  bodies "write-$size" KDWriteData "bench-$size-" "$DATA_USERS" $((DATA_USERS * per_user)) \
    "$bytes" "$bytes"
  bodies "read-$size" KDReadData "bench-$size-" "$DATA_USERS" "$DATA_USERS" 0 0
done
for users in $USERS; do
  count=$((users < MAX_LOGIN_BODIES ? users : MAX_LOGIN_BODIES))
  bodies "login-$users" KDUserLogin bench- "$users" "$count" 0 0
done

# ---- the server ----
# Posts one body with curl and prints what the reply says: "command status bytes-of-KDSData".
post() {  # body-file
  rm -f "$work/reply"
  curl -sk --max-time 60 -H "Connection: close" \
    -H "Content-Type: application/x-www-form-urlencoded" --data-binary "@$1" \
    -o "$work/reply" "https://127.0.0.1:$port/kds.cmd"
  "$bin/kd_command_envelopes" --open "$work/reply"
}

expect() {  # body-file expected-reply
  local got
  got=$(post "$1" 2>&1) || true
  if [ "$got" != "$2" ]; then
    echo "$(basename "$(dirname "$1")")/$(basename "$1"): the reply is '$got', not '$2'" >&2
    exit 1
  fi
}

# Registers the data users, gives each one stored data of its size, and checks one body of
# every kind, so that the timed runs send only commands known to succeed.
prepare_data() {
  local size bytes i
  for size in small large; do
    [ $size = small ] && bytes=$SMALL_BYTES || bytes=$LARGE_BYTES
    for i in $(seq 0 $((DATA_USERS - 1))); do
      expect "$work/bodies/register-$size/$(printf %05d "$i").body" "KDUserLogin NewRego 0"
      expect "$work/bodies/write-$size/$(printf %05d "$i").body" "KDWriteData WriteSuccess 0"
    done
    expect "$work/bodies/read-$size/00000.body" "KDReadData ReadSuccess $bytes"
  done
  expect "$work/bodies/ping/00000.body" "KDPing PingSuccess 0"
  expect "$work/bodies/login-$1/00000.body" "KDUserLogin UpdatedRego 0"
}

start_server() {  # users
  rm -rf "${work:?}/home"
  taskset -c "$SERVER_CPU" "$bin/kd_command_server" --port "$KD_PORT" --home "$work/home" \
    --users "$1" --seconds 3600 >"$work/server.out" 2>&1 &
  server_pid=$!
  wait_for_listening "$work/server.out"
  prepare_data "$1"
}

log_lines() {  # code
  cat "$work/home/data/Logs/"*.txt 2>/dev/null | grep -c "^<$1> " || true
}

# ---- one run ----
# Echoes "label rps cpu_us_per_request peak_kb" for one row against the running server.
measure() {  # row users
  local row=$1 users=$2 label code="" min path="/kds.cmd" args
  case $row in
    page) label="page 1 KB" path="/folder/page.html" args=(get 1024) ;;
    ping) label="KDPing" args=(post "$work/bodies/ping" "$THREADS" 1) ;;
    login) label="KDUserLogin" code=uru args=(post "$work/bodies/login-$users" "$THREADS" 1) ;;
    write64) label="KDWriteData 64 KB" code=uud args=(post "$work/bodies/write-small" "$THREADS" 1) ;;
    read64)
      label="KDReadData 64 KB" code=udd min=$((SMALL_BYTES / 2))
      args=(post "$work/bodies/read-small" "$THREADS" "$min")
      ;;
    write900) label="KDWriteData 900 KB" code=uud args=(post "$work/bodies/write-large" "$THREADS" 1) ;;
    read900)
      label="KDReadData 900 KB" code=udd min=$((LARGE_BYTES / 2))
      args=(post "$work/bodies/read-large" "$THREADS" "$min")
      ;;
    *) echo "unknown row $row" >&2 && exit 2 ;;
  esac

  echo 5 >"/proc/$server_pid/clear_refs"  # restarts the peak at the current size
  local ticks_before lines_before=0 out
  [ -n "$code" ] && lines_before=$(log_lines "$code")
  ticks_before=$(cpu_ticks "$server_pid")
  out=$(taskset -c "$CLIENT_CPUS" wrk -t "$THREADS" -c "$CONNECTIONS" -d "${RUN_SECONDS}s" \
    --timeout 30s -s "$lua" "https://127.0.0.1:$port$path" -- "${args[@]}" 2>&1 || true)
  sleep 0.3  # the requests still in the server when wrk stopped
  local ticks=$(($(cpu_ticks "$server_pid") - ticks_before)) peak result
  peak=$(peak_kb "$server_pid")
  result=$(echo "$out" | grep '^result ' || true)
  if [ -z "$result" ]; then
    echo "wrk failed ($label): $out" >&2
    exit 1
  fi
  local requests seconds field
  requests=$(echo "$result" | sed -n 's/.* requests=\([0-9]*\).*/\1/p')
  seconds=$(echo "$result" | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p')
  for field in bad_status bad_body socket_errors; do
    echo "$result" | grep -q " $field=0" || echo "  warning ($label): $result" >&2
  done
  local handled=$requests
  if [ -n "$code" ]; then
    handled=$(($(log_lines "$code") - lines_before))
    [ "$handled" -lt "$requests" ] &&
      echo "  warning ($label): $requests replies but $handled '<$code>' log lines" >&2
  fi
  [ "$(log_lines dbf)" -eq 0 ] || echo "  warning ($label): '<dbf>' lines in the server log" >&2
  kill -0 "$server_pid" 2>/dev/null || { echo "the server stopped during $label" >&2 && exit 1; }
  awk -v l="$label" -v n="$requests" -v s="$seconds" -v h="$handled" -v t="$ticks" \
    -v hz="$ticks_per_second" -v p="$peak" \
    'BEGIN {printf "%s|%.1f|%.0f|%d\n", l, (s > 0 ? n / s : 0), (h > 0 ? t * 1e6 / hz / h : 0), p}'
}

echo "kdserver (final stage) on CPU $SERVER_CPU, wrk on CPUs $CLIENT_CPUS ($THREADS threads," \
  "$CONNECTIONS connections), one request per connection, ${RUN_SECONDS}s per run," \
  "$ROUNDS rounds"
summary=()
for users in $USERS; do
  echo "starting the server with $users stored users..."
  start_server "$users"
  declare -A rps=() cpu=() peak=() labels=()
  highest_kb=0
  highest_row=""
  read -ra rows <<<"$ROWS"
  for round in $(seq 1 "$ROUNDS"); do
    order=("${rows[@]}")
    if [ $((round % 2)) -eq 0 ]; then
      order=()
      for ((i = ${#rows[@]} - 1; i >= 0; i--)); do order+=("${rows[i]}"); done
    fi
    for row in "${order[@]}"; do
      measure "$row" "$users" >"$work/run"
      IFS='|' read -r label r c p <"$work/run"
      printf '  %6d users  round %d  %-20s %9.1f req/s %8d us/req  peak %7d kB\n' \
        "$users" "$round" "$label" "$r" "$c" "$p"
      labels[$row]=$label
      rps[$row]+="$r"$'\n'
      cpu[$row]+="$c"$'\n'
      peak[$row]+="$p"$'\n'
      [ "$highest_kb" -lt "$p" ] && highest_kb=$p && highest_row=$label
    done
  done
  stop_server
  page_rps=""
  page_cpu=""
  if [[ " $ROWS " == *" page "* ]]; then
    page_rps=$(printf '%s' "${rps[page]}" | median)
    page_cpu=$(printf '%s' "${cpu[page]}" | median)
  fi
  for row in "${rows[@]}"; do
    r=$(printf '%s' "${rps[$row]}" | median)
    c=$(printf '%s' "${cpu[$row]}" | median)
    p=$(printf '%s' "${peak[$row]}" | median)
    summary+=("$(awk -v u="$users" -v l="${labels[$row]}" -v r="$r" -v c="$c" \
      -v pr="$page_rps" -v pc="$page_cpu" -v p="$p" 'BEGIN {
        if (pr == "") printf "%7d  %-20s %9.1f %9.0f %9s %7s %7s %8.1f\n", u, l, r, c, "-", "-", "-", p / 1024;
        else printf "%7d  %-20s %9.1f %9.0f %9.0f %7.2f %7.2f %8.1f\n", u, l, r, c, c - pc,
          (pr > 0 ? r / pr : 0), (c > 0 ? pc / c : 0), p / 1024}')")
  done
  summary+=("$(printf '%7d  highest peak %.1f MB (%s)' "$users" "$(awk -v k="$highest_kb" \
    'BEGIN {print k / 1024}')" "$highest_row")")
  unset rps cpu peak labels
done
echo
echo "medians; server CPU in us per request, beyond the page's; ratios to the page's rate and" \
  "to its CPU per request; peak resident memory in MB"
printf '%7s  %-20s %9s %9s %9s %7s %7s %8s\n' users row req/s CPU beyond ratio ratio peak
printf '%7s  %-20s %9s %9s %9s %7s %7s %8s\n' "" "" "" "" "" req/s CPU MB
printf '%s\n' "${summary[@]}"

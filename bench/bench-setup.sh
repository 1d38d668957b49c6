# Shared by the benchmark scripts (sourced, not run): installs the tools they drive and builds
# their targets in one build folder, configured as the README's run command builds kdserver.
# Needs repo set to the repository's top folder; sets build and bin.

build="$repo/build-bench"
bin="$build/bin"

# install_missing command:package ...: installs the package of each command not found.
install_missing() {
  missing=""
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null || missing="$missing ${pair#*:}"
  done
  [ -n "$missing" ] || return 0
  # shellcheck disable=SC2086
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y $missing; else sudo apt-get install -y $missing; fi
}

# build_targets target ...: the final stage, without tests.
build_targets() {
  cmake -S "$repo" -B "$build" -DKD_BUILD_BENCH=ON -DKD_BUILD_TESTS=OFF \
    -DKD_BUILD_STAGE=final -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j4 --target "$@" >/dev/null
}

# ---- the measured server ----
# The scripts keep the pid of the server they run in server_pid.
server_pid=""
# shellcheck disable=SC2034  # read by the scripts that source this
ticks_per_second=$(getconf CLK_TCK)

# proc_sum file awk-program pid ...: what the program prints for /proc/PID/file, added up over
# the processes given.
proc_sum() {
  local file=$1 program=$2 total=0 pid
  shift 2
  for pid in "$@"; do
    total=$((total + $(awk "$program" "/proc/$pid/$file")))
  done
  echo "$total"
}

# cpu_ticks pid ...: user + system CPU time in clock ticks used so far by the processes given.
# The fields are counted after the command name's closing parenthesis, as the name may hold
# spaces.
# shellcheck disable=SC2016  # an awk program
cpu_ticks() { proc_sum stat '{sub(/.*\) /, ""); print $12 + $13}' "$@"; }

# peak_kb pid ...: the peak resident memory (VmHWM) in kB of the processes given, added up.
# shellcheck disable=SC2016  # an awk program
peak_kb() { proc_sum status '/^VmHWM:/ {print $2}' "$@"; }

# stop_server: stops the server in server_pid, if one runs, and waits for it to end.
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# wait_for_listening file: waits for the "listening on 127.0.0.1:PORT" line that the server in
# server_pid prints to the file, and sets port from it. Exits the script when the server stops
# first or has not printed it within 2 minutes.
port=""
wait_for_listening() {
  for _ in $(seq 1 1200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1")
    [ -n "$port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the server did not start: $(cat "$1")" >&2
  exit 1
}

# median: the median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

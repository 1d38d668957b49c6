#!/bin/sh
# Runs one fuzz target (or each in turn) for a bounded time: configures build-fuzz/ with clang,
# the sanitizers and KD_FUZZ=ON, builds the target and feeds it from fuzz/corpus/<target>.
# New inputs go to build-fuzz/found/<target>; crash inputs to build-fuzz/crashes/<target>.
# Keep what matters in the corpus small:  fuzz_<target> -merge=1 fuzz/corpus/<target> <found>
#   usage: tools/fuzz.sh [target] [seconds]    (default: every target, 60 seconds each)
# FUZZ_MAX_LEN sets the longest input (default 4096); raise it to look for slow inputs.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${2:-60}
targets=${1:-"tagged_text kds_envelope preferences_cipher compressed_text deflate_literals ip_address request_context request_framing"}

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKD_FUZZ=ON >/dev/null

status=0
for target in $targets; do
  cmake --build "$build" -j"$(nproc)" --target "fuzz_$target"
  mkdir -p "$build/found/$target" "$build/crashes/$target"
  echo "fuzzing $target for $seconds s"
  # The corpus folder comes second so that only build-fuzz/found receives new inputs.
  if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -max_len="${FUZZ_MAX_LEN:-4096}" -timeout=10 \
      -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target/" \
      "$build/found/$target" "$root/fuzz/corpus/$target"; then
    echo "fuzz_$target failed: the input is in $build/crashes/$target" >&2
    status=1
  fi
done
exit $status

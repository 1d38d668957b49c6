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

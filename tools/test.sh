#!/bin/sh
# Installs what is missing, builds kdserver with its tests and runs every test with CTest; then
# builds them again with AddressSanitizer and UBSan and runs them once more.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
jobs=$(nproc)

# Explicit, as tools/run.sh may have configured build/ for the final stage without tests.
sh tools/build.sh -DKD_BUILD_TESTS=ON -DKD_BUILD_STAGE=development
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 300)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKD_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
# Qt keeps some allocations until exit by design, so leak reports are off; any other
# finding fails the test that caused it.
(cd build-sanitize && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600)

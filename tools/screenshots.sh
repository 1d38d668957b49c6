#!/bin/sh
# Builds the window screenshot helper and saves a PNG of each window under Xvfb.
# Usage: tools/screenshots.sh [output folder]   (default: build/screenshots)
set -eu
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
# The helper is built with the tests, which tools/run.sh leaves out of build/.
cmake -S . -B build -DKD_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target kd_screenshots >/dev/null
mkdir -p "$out"
exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/kd_screenshots "$out"

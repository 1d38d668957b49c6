#!/bin/sh
# Configures and builds kdserver and its tests into ./build (extra CMake arguments pass through).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "$(nproc)"

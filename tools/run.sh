#!/bin/sh
# Installs what is missing, builds and starts kdserver. Without a display it runs under Xvfb.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
sh tools/build.sh -DKD_BUILD_TESTS=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a build/bin/kdserver "$@"
fi
exec build/bin/kdserver "$@"

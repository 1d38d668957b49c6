#!/bin/sh
# Installs what is missing, builds and starts kdserver. Without a display it runs under Xvfb.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
# The final build stage: the engine's debug lines go to the system log, not to a file.
sh tools/build.sh -DKD_BUILD_TESTS=OFF -DKD_BUILD_STAGE=final
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a build/bin/kdserver "$@"
fi
exec build/bin/kdserver "$@"

#!/bin/sh
# Installs what building, running and testing kdserver needs on Debian 12 (run as root or with sudo).
set -eu
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq \
  build-essential cmake pkg-config openssl ca-certificates \
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6dbus6 qt6-qpa-plugins libgl-dev \
  libssl-dev libsqlite3-dev zlib1g-dev libgtest-dev libx11-dev \
  dbus-daemon fonts-liberation xvfb xauth xdotool openbox util-linux curl >/dev/null

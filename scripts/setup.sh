#!/bin/sh
# Installs every Debian package the build, the program and the tests need.
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
PACKAGES="cmake ninja-build g++ pkg-config
qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-serialport-dev qt6-multimedia-dev
libqt6multimedia6 qt6-qpa-plugins
libcups2-dev libssl-dev libdw-dev
libgtest-dev libgmock-dev libbenchmark-dev
cups cups-client cups-daemon socat xvfb xauth xdotool fonts-nanum
trayer openbox imagemagick x11-utils
clang libclang-rt-14-dev openssl python3 procps python3-aiohttp"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi

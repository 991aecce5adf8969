#!/bin/sh
# Installs the Debian packages the build and the programs need; with --tests also those only
# the tests and benchmarks need (test frameworks, the X test helpers, a window manager and a
# tray host, the CUPS daemon, image tools, a headless Weston with XWayland, clang for the fuzz
# build, the bench's peer, xcb for the test that pings the program's window).
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
PACKAGES="cmake ninja-build g++ pkg-config
qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-serialport-dev qt6-multimedia-dev
libqt6multimedia6 qt6-qpa-plugins
libqt6sql6-sqlite libcups2-dev libssl-dev libdw-dev
fonts-nanum openssl python3 procps"
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev
cups cups-client cups-daemon socat xvfb xauth xdotool
trayer openbox imagemagick x11-utils weston xwayland qt6-wayland
clang libclang-rt-14-dev python3-aiohttp libxcb1-dev iproute2 dbus-daemon"
case "${1:-}" in
"") ;;
--tests) PACKAGES="$PACKAGES $TEST_PACKAGES" ;;
*)
    echo "usage: sh scripts/setup.sh [--tests]" >&2
    exit 2
    ;;
esac
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi

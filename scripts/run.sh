#!/bin/sh
# Sets up, builds and starts the demo of the whole product on this machine: the development
# ordering service with a stream of orders, a virtual receipt printer on a pseudo-terminal and
# the notifier in a demo profile of its own under the build folder (scripts/demo.py). Ctrl+C
# ends all three.
#
# With --live it starts the notifier alone, with the user's own profile and the hosts built in,
# as an installed copy runs. Without a display session either runs on Qt's offscreen platform
# and says so.
set -e
cd "$(dirname "$0")/.."
case "${1:-}" in
"") mode=demo ;;
--live) mode=live ;;
*)
    echo "usage: sh scripts/run.sh [--live]" >&2
    exit 2
    ;;
esac
sh scripts/setup.sh
sh scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
if [ "$mode" = demo ]; then
    # The demo script handles Ctrl+C itself: it ends the notifier, the printer and the service
    # in turn, each with everything it started, and waits for them.
    exec python3 scripts/demo.py
fi
# The hosts built in, not a development service some earlier shell pointed at.
unset BRIVANTA_WEB_HOST BRIVANTA_ORDER_HOST BRIVANTA_UPDATE_HOST BRIVANTA_REPORT_HOST \
    BRIVANTA_EXTRA_CA BRIVANTA_UPDATE_PUBKEY BRIVANTA_TIME_SCALE
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "run: no display session found: starting on the offscreen platform (no windows are shown)"
    export QT_QPA_PLATFORM=offscreen
fi
echo "run: starting $BUILD_DIR/src/app/BrivantaOrder with your own profile (end it with Ctrl+C)"
exec "$BUILD_DIR/src/app/BrivantaOrder"

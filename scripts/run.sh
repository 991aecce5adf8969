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
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
# Only what runs here; the tests and the other tools are built by scripts/test.sh.
if [ "$mode" = demo ]; then
    echo "run: building the notifier, the development service, the virtual printer and the sounds"
    targets="BrivantaOrder devservice vprinter bo_sounds"
else
    echo "run: building the notifier and its sounds"
    targets="BrivantaOrder bo_sounds"
fi
[ -f "$BUILD_DIR/build.ninja" ] || echo "run: the first build takes a few minutes; later runs build only what changed"
# shellcheck disable=SC2086 # one word per target
sh scripts/build.sh $targets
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

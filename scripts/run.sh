#!/bin/sh
# Sets up, builds and starts the notifier. Without a display session it runs on Qt's
# offscreen platform and says so.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "run: no display session found: starting on the offscreen platform (no windows are shown)"
    export QT_QPA_PLATFORM=offscreen
fi
echo "run: starting build/src/app/BrivantaOrder (end it with Ctrl+C)"
exec build/src/app/BrivantaOrder

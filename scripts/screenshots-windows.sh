#!/bin/sh
# Takes PNG screenshots of the Windows build's windows under Wine into
# docs/screenshots/windows/ (or the folder given): the sign-in window, the waiting-orders widget
# and the settings window, on a 1024 x 768 Xvfb screen of its own, with a Wine prefix of its
# own. The scenes are the Linux ones (tools/screenshots), taken by the tool built for Windows
# from a folder laid out as the notifier's in build-windows/dist/. Run scripts/windows.sh first
# (WINDOWS_TESTS=0 builds without the tests).
set -e
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${1:-docs/screenshots/windows}
case "$OUT" in /*) ;; *) OUT=$ROOT/$OUT ;; esac
W=$ROOT/build-windows
TOOL=$W/build/tools/screenshots/brivanta-shots.exe
if [ ! -f "$TOOL" ] || [ ! -d "$W/dist/BrivantaOrder" ]; then
    echo "screenshots-windows: build first: QT_WINDOWS=... WINDOWS_TESTS=0 sh scripts/windows.sh" >&2
    exit 2
fi
shots=$W/shots
rm -rf "$shots"
cp -r "$W/dist/BrivantaOrder" "$shots"
cp "$TOOL" "$shots/"
export WINEPREFIX="$W/shots-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
display=81
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null; kill $xvfb 2>/dev/null' EXIT INT TERM
export DISPLAY=":$display"
# A new prefix's first start reports the 32-bit parts it does not have; what counts is the prefix.
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1 </dev/null || true; wineserver -w; }
# One server for the run; one may be running already.
wineserver -p || true
wineboot >/dev/null 2>&1 </dev/null || true
mkdir -p "$OUT"
# The tool writes where Windows names the folder: Z: is the root of the Unix tree.
wine "$shots/brivanta-shots.exe" "Z:$(echo "$OUT" | tr / '\\')" signin-idle wait-widget settings </dev/null
ls -l "$OUT"

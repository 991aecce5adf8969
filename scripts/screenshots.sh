#!/bin/sh
# Takes PNG screenshots of the program's windows under Xvfb into docs/screenshots/ (or the
# folder given), on a 1024 x 768 screen like the shops' touch screens. Scenes live in
# tools/screenshots/Scenes.cpp; names given after the folder pick some of them. The scene
# "demo" takes the whole screen of the running demo (scripts/demo_shots.py): the widget
# counting orders and the settings window opened from it. The scene "receipt" is the
# virtual printer's picture of the fixture receipt (scripts/receipt_shots.py; with --all there
# for every fixture order).
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-docs/screenshots}
[ $# -gt 0 ] && shift
BUILD_DIR="$BUILD_DIR" sh scripts/build.sh brivanta-shots BrivantaOrder devservice vprinter bo_sounds \
    brivanta-receipt
demo=yes
receipt=yes
scenes=""
for name in "$@"; do
    case "$name" in
    demo) demo=now ;;
    receipt) receipt=now ;;
    *) scenes="$scenes $name" ;;
    esac
done
[ $# -eq 0 ] || [ "$demo" = now ] || demo=no
[ $# -eq 0 ] || [ "$receipt" = now ] || receipt=no
# A user of its own, so no real settings are read or written.
home=$(mktemp -d "${TMPDIR:-/tmp}/bo-shots.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
if [ $# -eq 0 ] || [ -n "$scenes" ]; then
    # shellcheck disable=SC2086 # one word per scene name
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        "$BUILD_DIR/tools/screenshots/brivanta-shots" "$OUT" $scenes
fi
if [ "$demo" != no ]; then
    BUILD_DIR="$BUILD_DIR" python3 scripts/demo_shots.py "$OUT"
fi
if [ "$receipt" != no ]; then
    BUILD_DIR="$BUILD_DIR" python3 scripts/receipt_shots.py "$OUT"
fi

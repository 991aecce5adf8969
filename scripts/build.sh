#!/bin/sh
# Configures and builds into build/ (BUILD_DIR overrides): the targets named, or everything.
# The project's own code builds without warnings: a warning fails the build here.
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Configured again each time, so packages installed since (the test frameworks) are found.
mkdir -p "$BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$BUILD_DIR/configure.log" 2>&1 ||
    { cat "$BUILD_DIR/configure.log"; exit 1; }
targets=""
for t in "$@"; do targets="$targets --target $t"; done
log="$BUILD_DIR/build-output.log"
status="$BUILD_DIR/build-status"
# The status is written whatever happens, so a failed build is never read as the last one's.
rm -f "$status"
# shellcheck disable=SC2086 # one word per target option
{ cmake --build "$BUILD_DIR" -j "$(nproc)" $targets && s=0 || s=$?; echo "$s" >"$status"; } 2>&1 |
    tee "$log"
[ "$(cat "$status" 2>/dev/null)" = 0 ] || exit 1
if grep -q 'warning:' "$log"; then
    echo "build: the project's code must build without warnings; these came up:" >&2
    grep -A3 'warning:' "$log" >&2
    exit 1
fi

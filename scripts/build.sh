#!/bin/sh
# Configures and builds into build/ (BUILD_DIR overrides): the targets named, or everything.
# The project's own code builds without warnings: a warning fails the build here.
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Configured again each time, so packages installed since (the test frameworks) are found.
mkdir -p "$BUILD_DIR"
# Warnings are errors here: a warning that failed one build must fail the next one too, when
# the object it came from is already built and would not be compiled again.
# A development build unless BRIVANTA_DEVELOPMENT_BUILD=OFF (a release, with its key) is asked for.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DBRIVANTA_DEVELOPMENT_BUILD="${BRIVANTA_DEVELOPMENT_BUILD:-ON}" >"$BUILD_DIR/configure.log" 2>&1 ||
    { cat "$BUILD_DIR/configure.log"; exit 1; }
targets=""
for t in "$@"; do targets="$targets --target $t"; done
# shellcheck disable=SC2086 # one word per target option
cmake --build "$BUILD_DIR" -j "$(nproc)" $targets

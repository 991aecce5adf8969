#!/bin/sh
# Sets up (with the test tools), builds everything and runs the whole test suite.
#   sh scripts/test.sh              # build/ (BUILD_DIR overrides)
#   sh scripts/test.sh --sanitize   # AddressSanitizer and UndefinedBehaviorSanitizer in a build
#                                   # of its own, build-sanitize/ (BUILD_DIR overrides)
set -e
cd "$(dirname "$0")/.."
case "${1:-}" in
"") BUILD_DIR=${BUILD_DIR:-build} ;;
--sanitize)
    BUILD_DIR=${BUILD_DIR:-build-sanitize}
    # The first report fails the test. Qt and the system libraries keep allocations to the end
    # that the leak check would report as ours, so leaks are left out.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
*)
    echo "usage: sh scripts/test.sh [--sanitize]" >&2
    exit 2
    ;;
esac
sh scripts/setup.sh --tests
if [ "${1:-}" = --sanitize ] && [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    mkdir -p "$BUILD_DIR"
    launcher=""
    command -v ccache >/dev/null &&
        launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    # shellcheck disable=SC2086 # the launcher options are words of their own
    cmake -S . -B "$BUILD_DIR" -G Ninja -DBRIVANTA_SANITIZE=ON $launcher \
        -DBRIVANTA_DEVELOPMENT_BUILD="${BRIVANTA_DEVELOPMENT_BUILD:-ON}" \
        >"$BUILD_DIR/configure.log" 2>&1 || { cat "$BUILD_DIR/configure.log"; exit 1; }
fi
BUILD_DIR="$BUILD_DIR" sh scripts/build.sh
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 600 -j 2

#!/bin/sh
# Sets up (with the test tools), builds everything and runs the whole test suite.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh --tests
sh scripts/build.sh
cd "${BUILD_DIR:-build}"
ctest --output-on-failure --timeout 600 -j 2

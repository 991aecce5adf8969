#!/bin/sh
# Fuzzes the readers of the service's answers with libFuzzer for a bounded time (FUZZ_SECONDS,
# default 60) in a clang build of its own (BUILD_DIR, default build-fuzz) with AddressSanitizer
# and UndefinedBehaviorSanitizer. Not part of the normal build or the CI run.
#
#   sh bench/fuzz-api.sh            # prints the executions and any findings
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-fuzz}
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRIVANTA_FUZZ=ON -DBRIVANTA_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
        -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
        -DCMAKE_EXE_LINKER_FLAGS="$SAN"
fi
cmake --build "$BUILD_DIR" -j 2 --target fuzz_api_answers

work="$BUILD_DIR/fuzz-api"
mkdir -p "$work/corpus" "$work/findings"
cp tests/api/fuzz-seeds/*.json "$work/corpus/"
# Leaks are findings as well; Qt's own one-time allocations are not reported at exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1"
set +e
"$BUILD_DIR/tests/api/fuzz_api_answers" "$work/corpus" \
    -dict=tests/api/fuzz_api_answers.dict -max_total_time="$SECONDS_TO_RUN" -max_len=65536 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/findings/" -print_final_stats=1 \
    2>"$work/log.txt"
rc=$?
set -e
grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY" "$work/log.txt" || true
findings=$(find "$work/findings" -type f | wc -l)
echo "fuzz-api: exit $rc, corpus $(ls "$work/corpus" | wc -l) inputs, findings $findings ($work/findings)"
[ "$rc" -eq 0 ] && [ "$findings" -eq 0 ]

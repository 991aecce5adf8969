#!/bin/sh
# Fuzzes every reader of outside input with libFuzzer, each target for the given time (seconds,
# default 60), in a clang build of its own (BUILD_DIR, default build-fuzz) with AddressSanitizer
# and UndefinedBehaviorSanitizer. Not part of the normal build or the CI run.
#
#   sh bench/fuzz.sh [seconds] [target ...]    # every target, or those named
#
# FUZZ_JOBS (default 1) targets run at once. Each target's corpus grows in
# BUILD_DIR/fuzz/<target>/corpus from its seeds in the repository; what it finds is kept in
# BUILD_DIR/fuzz/<target>/findings. Prints the executions and findings of each target and fails
# when any target found something.
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-fuzz}
SECONDS_TO_RUN=${1:-60}
[ $# -gt 0 ] && shift
JOBS=${FUZZ_JOBS:-1}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# target, its folder (source, fuzz-seeds/<target>/, <target>.dict), and a dictionary it
# shares with another target.
TARGETS="
fuzz_api_answers tests/api
fuzz_order_event tests/api
fuzz_order_receipt tests/print tests/api/fuzz_api_answers.dict
fuzz_ini tests/settings
fuzz_update_answer tests/update
fuzz_printer_status tests/print
fuzz_cp949 tests/print
fuzz_devservice_http tests/api
"
chosen="$*"
[ -n "$chosen" ] || chosen=$(echo "$TARGETS" | awk 'NF { print $1 }')

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    launcher=""
    command -v ccache >/dev/null && launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    # shellcheck disable=SC2086 # the launcher options are words of their own
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRIVANTA_FUZZ=ON -DBRIVANTA_BUILD_BENCH=OFF -DBRIVANTA_DEVELOPMENT_BUILD=ON $launcher \
        -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
        -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
        -DCMAKE_EXE_LINKER_FLAGS="$SAN" >/dev/null
fi
build_targets=""
for t in $chosen; do build_targets="$build_targets --target $t"; done
# shellcheck disable=SC2086 # one word per target option
cmake --build "$BUILD_DIR" -j 2 $build_targets

# Leaks are findings as well; Qt's own one-time allocations are not reported at exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1"

run_target() {
    name=$1
    line=$(echo "$TARGETS" | awk -v n="$name" '$1 == n')
    [ -n "$line" ] || { echo "$name: no such target"; return 1; }
    dir=$(echo "$line" | awk '{ print $2 }')
    dict=$(echo "$line" | awk '{ print $3 }')
    [ -n "$dict" ] || dict="$dir/$name.dict"
    work="$BUILD_DIR/fuzz/$name"
    mkdir -p "$work/corpus" "$work/findings"
    cp "$dir/fuzz-seeds/$name"/* "$work/corpus/"
    dict_option=""
    [ -f "$dict" ] && dict_option="-dict=$dict"
    # Findings of earlier runs stay; this run counts its own.
    touch "$work/started"
    # A unit that takes 25 s is a finding (a hang or worse); less would count the pauses of a
    # busy machine, where the fuzzers run niced beside other work.
    # shellcheck disable=SC2086 # no dictionary is no word
    "$BUILD_DIR/$dir/$name" "$work/corpus" $dict_option -max_total_time="$SECONDS_TO_RUN" \
        -max_len=65536 -timeout=25 -report_slow_units=25 -rss_limit_mb=2048 \
        -artifact_prefix="$work/findings/" -print_final_stats=1 >"$work/log.txt" 2>&1
    rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt" | tail -n 1)
    findings=$(find "$work/findings" -type f -newer "$work/started" | wc -l)
    echo "$name: ${execs:-?} executions in $SECONDS_TO_RUN s, corpus $(find "$work/corpus" -type f | wc -l) inputs, findings $findings, exit $rc"
    if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
        grep -E "ERROR|SUMMARY|runtime error" "$work/log.txt" | head -n 5
        echo "  (log $work/log.txt, findings $work/findings/)"
        return 1
    fi
}

failed=0
status_dir=$(mktemp -d)
running=0
for t in $chosen; do
    (run_target "$t" || touch "$status_dir/$t") &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        wait
        running=0
    fi
done
wait
[ -z "$(ls "$status_dir")" ] || failed=1
rm -rf "$status_dir"
exit "$failed"

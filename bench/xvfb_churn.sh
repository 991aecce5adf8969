#!/bin/sh
# Starts and ends X servers on this machine without pause, as other people's test runs do, for
# the given time (seconds, default 600): two at a time, each chosen by Xvfb itself
# (-displayfd) and ended after a moment, every third one killed outright so that it leaves its
# socket file behind (removed at the end). For running the X tests beside it:
#
#   sh bench/xvfb_churn.sh 1800 & (cd build && ctest -R x11 --repeat until-fail:5)
set -e
SECONDS_TO_RUN=${1:-600}
work=$(mktemp -d)
n=0
finish() {
    kill $(cat "$work"/pid.* 2>/dev/null) 2>/dev/null || true
    # The socket files the killed servers left behind, unless a server took the display since.
    sort -u "$work/stale" 2>/dev/null | while read -r d; do
        [ -e "/tmp/.X$d-lock" ] || ss -xl | grep -q "/tmp/.X11-unix/X$d " || rm -f "/tmp/.X11-unix/X$d"
    done
    rm -rf "$work"
    echo "xvfb_churn: $((n * 2)) servers started and ended"
}
trap 'finish; exit 0' INT TERM
end=$(($(date +%s) + SECONDS_TO_RUN))
while [ "$(date +%s)" -lt "$end" ]; do
    for slot in a b; do
        Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp 3>"$work/display.$slot" 2>/dev/null &
        echo $! >"$work/pid.$slot"
    done
    sleep "0.$(shuf -i 2-9 -n 1)"
    n=$((n + 1))
    signal=TERM
    [ $((n % 3)) -eq 0 ] && signal=KILL
    for slot in a b; do
        [ "$signal" = KILL ] && cat "$work/display.$slot" >>"$work/stale" 2>/dev/null
        kill -s "$signal" "$(cat "$work/pid.$slot")" 2>/dev/null || true
        wait "$(cat "$work/pid.$slot")" 2>/dev/null || true
        rm -f "$work/pid.$slot"
    done
done
finish

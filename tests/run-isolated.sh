#!/bin/sh
# Runs one test program with user folders of its own, so no test touches a real user's files.
t=$(mktemp -d "${TMPDIR:-/tmp}/bo-test.XXXXXX") || exit 1
mkdir -p "$t/config" "$t/data" "$t/runtime" "$t/tmp"
chmod 700 "$t/runtime"
export XDG_CONFIG_HOME="$t/config" XDG_DATA_HOME="$t/data" XDG_RUNTIME_DIR="$t/runtime" TMPDIR="$t/tmp"
export QT_QPA_PLATFORM=offscreen
# No notification reaches the desktop of whoever runs the tests: a bus of the test's own, or none.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$t/runtime/no-bus"
unset BRIVANTA_DEBUG BRIVANTA_WEB_HOST BRIVANTA_ORDER_HOST BRIVANTA_UPDATE_HOST BRIVANTA_EXTRA_CA BRIVANTA_TIME_SCALE BRIVANTA_UPDATE_PUBKEY
# Reports go to a closed loopback port unless a test points them at its own server.
export BRIVANTA_REPORT_HOST=127.0.0.1:9
"$@"
rc=$?
rm -rf "$t"
exit $rc

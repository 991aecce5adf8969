#!/bin/sh
# The Windows build: cross-builds the programs and the tests with MinGW against the Qt for
# Windows named by QT_WINDOWS (the archive qt6.4.2-mingw-w64.tar.xz or the folder it unpacks
# to), assembles build-windows/dist/ (the installed layout) and BrivantaOrderSetup.exe (NSIS),
# and runs the Windows tests under Wine with a prefix and an X display of their own.
#   QT_WINDOWS=../shared/windows/qt6.4.2-mingw-w64.tar.xz sh scripts/windows.sh
# The tests' peers (the development service) are the native build's (BUILD_DIR, build/ by
# default), built here when missing. WINDOWS_TESTS=0 stops after the installer.
set -e
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build-windows
PEER_BUILD=${BUILD_DIR:-build}
case "$PEER_BUILD" in /*) ;; *) PEER_BUILD=$ROOT/$PEER_BUILD ;; esac
started=$(date +%s)
say() { echo "windows: $* ($(($(date +%s) - started)) s)"; }

# --- packages ---------------------------------------------------------------------------------
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
PACKAGES="g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 nsis xvfb
cmake ninja-build qt6-base-dev-tools libgtest-dev python3 file xz-utils"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    say "installing$missing"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi

# --- Qt for Windows ---------------------------------------------------------------------------
if [ -z "${QT_WINDOWS:-}" ]; then
    cat >&2 <<'EOF'
windows: QT_WINDOWS is not set. Set it to the Qt 6 for Windows built with mingw-w64, either the
archive or the folder it unpacks to (qt6-mingw), e.g.
    QT_WINDOWS=../shared/windows/qt6.4.2-mingw-w64.tar.xz sh scripts/windows.sh
EOF
    exit 2
fi
mkdir -p "$OUT"
if [ -d "$QT_WINDOWS" ]; then
    QT_PREFIX=$(cd "$QT_WINDOWS" && pwd)
elif [ -f "$QT_WINDOWS" ]; then
    QT_PREFIX=$OUT/qt6-mingw
    archive="$(realpath "$QT_WINDOWS") $(stat -c '%s %Y' "$QT_WINDOWS")"
    # Unpacked once; again only when another archive is named.
    if [ "$(cat "$QT_PREFIX/.unpacked-from" 2>/dev/null)" != "$archive" ]; then
        say "unpacking $QT_WINDOWS"
        rm -rf "$QT_PREFIX"
        tar -C "$OUT" -xJf "$QT_WINDOWS"
        echo "$archive" >"$QT_PREFIX/.unpacked-from"
    fi
else
    echo "windows: QT_WINDOWS=$QT_WINDOWS is neither the archive nor an unpacked folder" >&2
    exit 2
fi
if [ ! -f "$QT_PREFIX/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "windows: $QT_PREFIX holds no Qt for Windows (lib/cmake/Qt6 is missing)" >&2
    exit 2
fi

# --- build ------------------------------------------------------------------------------------
JOBS=$(nproc)
[ "$JOBS" -le 4 ] || JOBS=4
say "configuring build-windows/build"
mkdir -p "$OUT/build"
cmake -S . -B "$OUT/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DQT_WINDOWS_PREFIX="$QT_PREFIX" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DBRIVANTA_DEVELOPMENT_BUILD="${BRIVANTA_DEVELOPMENT_BUILD:-ON}" \
    -DBRIVANTA_BUILD_BENCH=OFF -DBRIVANTA_BUILD_TESTS=ON -DBRIVANTA_PEER_BUILD="$PEER_BUILD" \
    >"$OUT/configure.log" 2>&1 || { cat "$OUT/configure.log"; exit 1; }
say "building with $JOBS jobs"
cmake --build "$OUT/build" -j "$JOBS"

# --- dist/: the installed layout ---------------------------------------------------------------
RUNTIME_DIRS="$QT_PREFIX/bin /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib"
# Copies into folder every DLL the files import that Qt or the MinGW runtime provide, and theirs.
copy_dlls() {
    folder=$1
    shift
    todo="$*"
    while [ -n "$todo" ]; do
        next=""
        for f in $todo; do
            for dll in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
                [ -f "$folder/$dll" ] && continue
                for d in $RUNTIME_DIRS; do
                    if [ -f "$d/$dll" ]; then
                        cp "$d/$dll" "$folder/"
                        next="$next $folder/$dll"
                        break
                    fi
                done
            done
        done
        todo=$next
    done
}
# The plugins a program loads: the windows platform and style, and Schannel for TLS (the
# system's own TLS and certificate store); the notifier also SQLite for its ledger.
copy_plugins() {
    folder=$1
    shift
    for p in platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll "$@"; do
        mkdir -p "$folder/$(dirname "$p")"
        cp "$QT_PREFIX/plugins/$p" "$folder/$p"
    done
    copy_dlls "$folder" "$folder"/*/*.dll
}
say "assembling build-windows/dist"
DIST=$OUT/dist
rm -rf "$DIST"
mkdir -p "$DIST/BrivantaOrder"
B=$OUT/build
cp "$B/src/updater/Relvane.exe" "$DIST/"
copy_dlls "$DIST" "$DIST/Relvane.exe"
copy_plugins "$DIST"
cp "$B/src/app/BrivantaOrder.exe" "$B/tools/ostrelux/Ostrelux.exe" "$DIST/BrivantaOrder/"
cp "$B"/src/app/*.wav "$DIST/BrivantaOrder/"
copy_dlls "$DIST/BrivantaOrder" "$DIST/BrivantaOrder"/*.exe
copy_plugins "$DIST/BrivantaOrder" sqldrivers/qsqlite.dll

# --- the installer ------------------------------------------------------------------------------
VERSION=$(sed -n 's/^project(BrivantaOrder VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
say "building BrivantaOrderSetup.exe $VERSION"
makensis -V2 -DDIST="$DIST" -DVERSION="$VERSION" -DOUTFILE="$OUT/BrivantaOrderSetup.exe" \
    src/setup/BrivantaOrderSetup.nsi
for exe in "$DIST/BrivantaOrder/BrivantaOrder.exe" "$DIST/Relvane.exe" "$OUT/BrivantaOrderSetup.exe"; do
    kind=$(file -b "$exe")
    echo "windows: $(basename "$exe"): $kind"
    case "$kind" in
    PE32+*) ;;
    *)
        echo "windows: $exe is no 64-bit Windows program" >&2
        exit 1
        ;;
    esac
done
[ "${WINDOWS_TESTS:-1}" = 0 ] && { say "built (tests left out)"; exit 0; }

# --- Wine: a prefix and an X display of our own ---------------------------------------------
export WINEPREFIX="$OUT/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
display=71
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
xvfb=$!
launcher=""
cleanup() {
    [ -n "$launcher" ] && kill "$launcher" 2>/dev/null
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
export DISPLAY=":$display"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "making the Wine prefix"
    # Its first start reports the 32-bit parts this prefix does not have; what counts is the prefix.
    wineboot -i >"$OUT/wineboot.log" 2>&1 </dev/null || true
    # The server writes the registry as it ends.
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || { cat "$OUT/wineboot.log"; exit 1; }
fi
# One server for the whole run (one may be running already), its services started before any
# test.
wineserver -p || true
wineboot >>"$OUT/wineboot.log" 2>&1 </dev/null || true
say "checking the programs under Wine"
wine "$DIST/BrivantaOrder/BrivantaOrder.exe" --version </dev/null
wine "$DIST/BrivantaOrder/BrivantaOrder.exe" --help </dev/null | head -1
wine "$DIST/Relvane.exe" --version </dev/null

# --- the peers -------------------------------------------------------------------------------
if [ ! -x "$PEER_BUILD/tools/devservice/devservice" ] || [ ! -x "$PEER_BUILD/tools/receipt/brivanta-receipt" ]; then
    say "building the native peers in $PEER_BUILD"
    sh scripts/setup.sh
    BUILD_DIR="$PEER_BUILD" sh scripts/build.sh devservice brivanta-receipt
fi
python3 scripts/peer_launcher.py 0 "$PEER_BUILD" "$OUT/drives" >"$OUT/peer-launcher.log" 2>&1 &
launcher=$!
i=0
until grep -q "peer-launcher ready" "$OUT/peer-launcher.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 100 ] || { cat "$OUT/peer-launcher.log"; exit 1; }
    sleep 0.1
done
BRIVANTA_PEER_LAUNCHER=$(sed -n 's/^peer-launcher ready //p' "$OUT/peer-launcher.log")
export BRIVANTA_PEER_LAUNCHER

# --- the library tests under Wine ----------------------------------------------------------
# What cannot run under Wine, one line each: test, case pattern ("*" the whole program), why.
SKIPS=$(
    cat <<'EOF'
test_debuglog|DebugLog.ThreadsKeepWholeLinesInCallOrder|two std::threads that log at once crash inside Qt6Core under Wine 8 (not seen natively); to be looked at
test_helpers|Helpers.ForceDirs|"C:\x" is an absolute path on Windows, so the relative-path case does not hold there
test_settingsstore|SettingsStoreTest.ProtectedCredentials:SettingsStoreTest.PlainCredentialsAreSealedOnceAtStart:SettingsStoreTest.ValuesThatCannotBeOpenedReadEmpty|they check the enc1: key-file seal; Windows seals with DPAPI (dpapi:), checked by the whole-program test
test_settingsstore|SettingsStoreTest.SignInKeysInTheirOrderAndOwnerOnly|checks POSIX file modes (0600); Windows files are the user's by the profile folder's permissions
test_settingsstore|SettingsStoreTest.AutoStartEntryOnAndOff|the Run value comes with the Windows desktop services (the next step); autostart is a stub here
test_settingsstore|SettingsStoreTest.AutoRunCommandNamesTheUpdater|its cases are POSIX folders and the desktop entry's Exec quoting; the Windows Run value comes with the desktop services
test_errormanager|ErrorLog.ReportPostsFiveFieldsInOrder:ErrorLog.ReportHostWithAStrangersCertificateGetsNothing|the HTTPS report server makes its certificates with the openssl command, which a Windows program under Wine cannot start; the report is checked natively
test_release|ReleaseScriptTest.SignsAManifestTheProgramsAccept:UpdateKeysTest.TodaysAndTheNextKeyAndNoneFromAReleaseBuildsEnvironment|runs scripts/release-manifest.sh (sh, openssl), a Linux tool
test_update|UpdateTest.ClickDownloadsChecksAndStartsTheInstaller:UpdateTest.WhatOthersLeaveInTheTemporaryFolderNeverBlocksAnUpdate:UpdateTest.TheLabelFollowsTheUpdateUntilTheInstallerHasEnded|the stand-in installer is a shell script and the check is of POSIX modes; starting installers through ShellExecuteW comes with the desktop services
test_inifile|*|its crash cases fork the test process (no fork on Windows); DurableFile is exercised by every settings write under Wine
test_device|*|forks a writer process and uses POSIX device files; LPTn devices come with the Windows printer ports
test_serial|*|drives both ends of POSIX pseudo-terminal pairs; COM1 on a pty is covered by the whole-program test
test_cups|*|needs a private cupsd; the Windows spooler (winspool) comes with the Windows printer services
test_setting_window|*|needs a private cupsd and the settings window's spooler list
test_ledger|*|drops Linux capabilities (capset) to make writes fail; the ledger on QSQLITE runs in the whole-program test
test_printqueue|*|its status printer is a POSIX pseudo-terminal peer
test_relvane|*|Relvane's Windows paths and its ShellExecuteW start come with the desktop services
test_setup|*|tests the Linux installer script; the NSIS installer's checks come with the desktop services
test_sounds|*|QSoundEffect is Linux's; PlaySound comes with the desktop services (sounds are silent, with one log line)
test_sound_module|*|the sound module is Linux's (dlopen of brivanta-sound.so)
EOF
)
echo "windows: not run under Wine:"
echo "$SKIPS" | while IFS='|' read -r t cases why; do echo "  $t $cases: $why"; done
TESTS="test_helpers test_debuglog test_errormanager test_reconnectschedule test_settingsstore
test_sealed_values test_api_readers test_servicereach test_api_https test_api_exchanges
test_receipt test_release test_update"
# The tests run from a folder laid out as the notifier's in dist/ (its DLLs and plugins, so TLS
# goes through Schannel as the shops' does), with QtTest and the offscreen platform added.
TDIR=$OUT/wine-tests
rm -rf "$TDIR"
cp -r "$DIST/BrivantaOrder" "$TDIR"
rm -f "$TDIR"/*.exe "$TDIR"/*.wav
for t in $TESTS; do cp "$OUT/build/tests/$t.exe" "$TDIR/"; done
copy_dlls "$TDIR" "$TDIR"/*.exe
cp "$QT_PREFIX/plugins/platforms/qoffscreen.dll" "$TDIR/platforms/"
mkdir -p "$OUT/test-logs"
failed=""
tests_started=$(date +%s)
for t in $TESTS; do
    filter=$(echo "$SKIPS" | awk -F'|' -v t="$t" '$1 == t && $2 != "*" { printf "%s%s", sep, $2; sep = ":" }')
    log=$OUT/test-logs/$t.log
    t0=$(date +%s)
    rc=0
    QT_QPA_PLATFORM=offscreen BRIVANTA_REPORT_HOST=127.0.0.1:9 \
        timeout 300 wine "$TDIR/$t.exe" ${filter:+--gtest_filter=-$filter} \
        </dev/null >"$log" 2>&1 || rc=$?
    summary=$(grep -E '^\[  PASSED  \]' "$log" | tail -1)
    echo "windows: $t: ${summary:-no result} (exit $rc, $(($(date +%s) - t0)) s)"
    if [ $rc -ne 0 ]; then
        failed="$failed $t"
        grep -E 'Failure|FAILED|error' "$log" | head -20
    fi
done
say "library tests done in $(($(date +%s) - tests_started)) s"

# --- the whole program under Wine ------------------------------------------------------------
say "the notifier under Wine against the native service, printing on COM1"
python3 scripts/wine_e2e.py --dist "$DIST" --peers "$PEER_BUILD" --work "$OUT/e2e" \
    --end-session "$OUT/build/tests/end-session.exe" || failed="$failed wine_e2e"

# --- the installer, silently for this user ------------------------------------------------------
say "BrivantaOrderSetup.exe /S"
installed="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Velbrook"
rm -rf "$installed"
if wine "$OUT/BrivantaOrderSetup.exe" /S </dev/null && [ -f "$installed/Relvane.exe" ] &&
    wine "$installed/BrivantaOrder/BrivantaOrder.exe" --version </dev/null | grep -q "^BrivantaOrder $VERSION"; then
    echo "windows: installed Relvane.exe and BrivantaOrder\\BrivantaOrder.exe under %LOCALAPPDATA%\\Velbrook"
else
    failed="$failed installer"
fi

if [ -n "$failed" ]; then
    say "failed:$failed"
    exit 1
fi
say "all Windows tests passed"

#!/bin/sh
# BrivantaOrder per-user installer (no root needed). A gzip'd tar of the programs follows the
# line __PAYLOAD_BELOW__.
#
#   BrivantaOrderSetup [--silent] [program]
#   BrivantaOrderSetup --uninstall [--purge]
#
# Installs Relvane into ~/.local/share/Velbrook/, the notifier with its sound module and its
# sounds into its sub-folder BrivantaOrder/, Ostrelux into the data folder ~/.config/Velbrook/BrivantaOrder/,
# a desktop entry with its icons, and the autostart entry that starts Relvane. A running
# notifier is ended cleanly first; files are replaced by rename, never rewritten in place.
# The last argument, when one is given, names the program to start afterwards (empty: the
# notifier). --silent changes nothing: the installer asks no questions.
# --uninstall removes what installing made and keeps the shop's settings, logs and journal;
# with --purge those go too.
set -u
# Everything it writes is the user's alone: the data folder holds the shop's sealed codes, the
# programs and the log need nobody else either.
umask 077
# Started by a program that has ended already, the output may lead nowhere: the log file has it.
trap '' PIPE
VERSION='@VERSION@'

say() {
    printf 'BrivantaOrderSetup: %s\n' "$*" >&2
    [ -n "${LOG:-}" ] && printf '%s\n' "$*" >>"$LOG"
    return 0
}
die() {
    say "$*"
    exit 1
}

absolute_or() {
    case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s' "$2" ;;
    esac
}

# The Exec quoting of desktop entries, as the notifier writes it.
desktop_quote() {
    printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
}

# Copies next to the target, then renames over it: a running file is never rewritten.
place() {
    tmp="$2.new.$$"
    if cp "$1" "$tmp" && chmod "$3" "$tmp" && mv -f "$tmp" "$2"; then
        return 0
    fi
    rm -f "$tmp"
    die "cannot install $2"
}

# Writes text (from standard input) into a file by rename.
write_file() {
    tmp="$1.new.$$"
    if cat >"$tmp" && mv -f "$tmp" "$1"; then
        return 0
    fi
    rm -f "$tmp"
    die "cannot write $1"
}

# The Debian package of a library: Qt 6's libQt6<Module>.so.6 is libqt6<module>6
# (libQt6Sql.so.6: libqt6sql6).
package_of() {
    case "$1" in
    libQt6XcbQpa.so*) echo libqt6gui6 ;;
    libQt6*.so*)
        module=${1#libQt6}
        module=${module%%.so*}
        printf 'libqt6%s6\n' "$(printf '%s' "$module" | tr '[:upper:]' '[:lower:]')"
        ;;
    libcups.so*) echo libcups2 ;;
    libdw.so*) echo libdw1 ;;
    libssl.so* | libcrypto.so*) echo libssl3 ;;
    *) echo "$1" ;;
    esac
}

# Our own processes running the installed notifier (also after its file was replaced).
notifier_pids() {
    for d in /proc/[0-9]*; do
        [ -O "$d" ] || continue
        exe=$(readlink "$d/exe" 2>/dev/null) || continue
        case "$exe" in
        "$NOTIFIER" | "$NOTIFIER (deleted)") echo "${d#/proc/}" ;;
        esac
    done
}

usage() {
    cat <<EOF
usage: BrivantaOrderSetup [--silent] [PROGRAM]
       BrivantaOrderSetup --uninstall [--purge]
       BrivantaOrderSetup -h | --help | --version
Installs BrivantaOrder $VERSION for this user (no root needed) and starts PROGRAM
afterwards when one is named (an empty name: the notifier).
  --uninstall   ends the notifier and removes the programs, the desktop entry, the icons
                and the autostart entry; the settings, logs and print journal stay
  --purge       with --uninstall: removes the settings, logs and print journal as well
  --silent      accepted for the updater; the installer asks no questions anyway
EOF
}

# Ends the running notifier the way the tray menu's exit does (SIGTERM), waits up to 30 s.
stop_notifier() {
    NOTIFIER="$( (cd "$APP" 2>/dev/null && pwd -P) || printf '%s' "$APP")/BrivantaOrder"
    pids=$(notifier_pids)
    for p in $pids; do
        kill -TERM "$p" 2>/dev/null && say "ended BrivantaOrder (process $p)"
    done
    if [ -n "$pids" ]; then
        i=0
        while [ -n "$(notifier_pids)" ] && [ $i -lt 150 ]; do
            sleep 0.2
            i=$((i + 1))
        done
        for p in $(notifier_pids); do
            kill -KILL "$p" 2>/dev/null && say "BrivantaOrder (process $p) did not end; stopped it"
        done
    fi
}

# The sizes of the PNG icons beside the scalable one.
ICON_SIZES="16 22 24 32 48 64 128 256"

# Removes a file or link and says so.
remove() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        rm -f "$1" && say "removed $1" || say "cannot remove $1"
    fi
}
# Removes a folder installing made once nothing is left in it; one still in use stays.
remove_empty() {
    [ -d "$1" ] && rmdir "$1" 2>/dev/null
    return 0
}
# Removes a folder with everything in it and says so.
remove_tree() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        rm -rf "$1" && say "removed $1 with everything in it" || say "cannot remove $1"
    fi
}

uninstall() {
    say "removing BrivantaOrder from $DEST"
    stop_notifier
    remove "$DEST/Relvane"
    remove "$APP/BrivantaOrder"
    remove "$APP/BrivantaOrder.previous"
    remove_tree "$DEST/BrivantaOrder.previous"
    remove "$APP/brivanta-sound.so"
    remove "$DATA/trial.ini"
    for f in "$APP"/*.wav; do
        remove "$f"
    done
    # The data folder's links to the sounds; a sound file the shop put there itself stays.
    for f in "$DATA"/*.wav; do
        [ -L "$f" ] && remove "$f"
    done
    remove "$DATA/Ostrelux"
    remove "$DATA/version.ini"
    remove "$DATA_HOME/applications/BrivantaOrder.desktop"
    remove "$CONFIG_HOME/autostart/BrivantaOrder.desktop"
    remove "$DATA_HOME/icons/hicolor/scalable/apps/brivantaorder.svg"
    for n in $ICON_SIZES; do
        remove "$DATA_HOME/icons/hicolor/${n}x$n/apps/brivantaorder.png"
    done
    if [ "$PURGE" -eq 1 ]; then
        # The settings, the key that seals their codes, the logs, the journal and the trace.
        remove_tree "$DATA"
        remove_tree "$APP"
        remove "$DEST/BrivantaOrder.key"
    else
        say "kept the settings, logs and print journal in $DATA (--purge removes them)"
    fi
    remove "$DEST/BrivantaOrderSetup.log"
    # Folders installing made, when nothing is left in them.
    remove_empty "$APP"
    remove_empty "$DEST"
    remove_empty "$DATA"
    remove_empty "$CONFIG_HOME/Velbrook"
    remove_empty "$DATA_HOME/applications"
    remove_empty "$CONFIG_HOME/autostart"
    for n in scalable $ICON_SIZES; do
        [ "$n" = scalable ] || n="${n}x$n"
        remove_empty "$DATA_HOME/icons/hicolor/$n/apps"
        remove_empty "$DATA_HOME/icons/hicolor/$n"
    done
    remove_empty "$DATA_HOME/icons/hicolor"
    remove_empty "$DATA_HOME/icons"
    say "uninstalled BrivantaOrder"
}

# --- arguments -------------------------------------------------------------------------------
# Options come first; the first argument that is not one ends them.
MODE=install
PURGE=0
while [ $# -gt 0 ]; do
    case "$1" in
    -h | --help)
        usage
        exit 0
        ;;
    --version)
        echo "BrivantaOrderSetup $VERSION"
        exit 0
        ;;
    --uninstall) MODE=uninstall ;;
    --purge) PURGE=1 ;;
    --silent) ;;
    --)
        shift
        break
        ;;
    --*)
        printf 'BrivantaOrderSetup: unknown option %s\n' "$1" >&2
        usage >&2
        exit 2
        ;;
    *) break ;;
    esac
    shift
done
if [ "$PURGE" -eq 1 ] && [ "$MODE" != uninstall ]; then
    printf 'BrivantaOrderSetup: --purge goes with --uninstall\n' >&2
    usage >&2
    exit 2
fi
START_GIVEN=0
START=""
if [ $# -gt 0 ]; then
    for a in "$@"; do last=$a; done
    case "$last" in
    -*) ;;
    *) START_GIVEN=1 START=$last ;;
    esac
fi
case "$START" in
*/* | . | ..) die "not a program name: $START" ;;
esac

[ -n "${HOME:-}" ] || die "HOME is not set"
DATA_HOME=$(absolute_or "${XDG_DATA_HOME:-}" "$HOME/.local/share")
CONFIG_HOME=$(absolute_or "${XDG_CONFIG_HOME:-}" "$HOME/.config")
DEST="$DATA_HOME/Velbrook"
APP="$DEST/BrivantaOrder"
DATA="$CONFIG_HOME/Velbrook/BrivantaOrder"
if [ "$MODE" = uninstall ]; then
    uninstall
    exit 0
fi
# Started by the updater, the installer starts the program named by the last argument also
# when installing fails: the shop is never left without its notifier.
STARTED=0
start_program() {
    [ "$START_GIVEN" -eq 1 ] && [ "$STARTED" -eq 0 ] || return 0
    STARTED=1
    [ -n "$START" ] || START=BrivantaOrder
    program="$APP/$START"
    if [ "$START" = BrivantaOrder ] && [ -x "$DEST/Relvane" ] && [ -x "$program" ]; then
        # Through Relvane, which watches a new version's first start on trial.
        say "starting $program through $DEST/Relvane"
        (cd / && exec setsid "$DEST/Relvane" BrivantaOrder BrivantaOrder </dev/null >/dev/null 2>&1 &)
    elif [ -f "$program" ] && [ -x "$program" ]; then
        say "starting $program"
        (cd / && exec setsid "$program" </dev/null >/dev/null 2>&1 &)
    else
        say "no program $program to start"
    fi
}
STAGE=''
trap '[ -z "$STAGE" ] || rm -rf "$STAGE"; start_program' EXIT
mkdir -p "$APP" "$DATA" "$DATA_HOME/applications" "$DATA_HOME/icons/hicolor/scalable/apps" \
    "$CONFIG_HOME/autostart" || die "cannot create the folders under $DATA_HOME and $CONFIG_HOME"
# Folders and a log an older installer left open to others (umask 022) are closed again.
chmod 700 "$DEST" "$APP" "$DATA" 2>/dev/null || true
LOG="$DEST/BrivantaOrderSetup.log"
: >"$LOG"
chmod 600 "$LOG" 2>/dev/null || true
say "installing BrivantaOrder $VERSION into $DEST"

# --- unpack into a folder beside the targets (renames stay on one file system) --------------
STAGE=$(mktemp -d "$DEST/.setup.XXXXXX") || die "cannot make a working folder in $DEST"
trap 'exit 1' INT TERM HUP
skip=$(awk '/^__PAYLOAD_BELOW__$/ { print NR + 1; exit }' "$0")
[ -n "$skip" ] || die "the installer is damaged (no payload)"
tail -n +"$skip" "$0" | tar -xzf - -C "$STAGE" || die "the installer is damaged"

# --- the Qt runtime comes from the distribution ----------------------------------------------
missing=""
for f in "$STAGE/Relvane" "$STAGE/BrivantaOrder/BrivantaOrder" \
    "$STAGE/BrivantaOrder/brivanta-sound.so" "$STAGE/Ostrelux"; do
    [ -f "$f" ] || continue
    for lib in $(LC_ALL=C ldd "$f" 2>/dev/null | awk '/=> not found/ { print $1 }'); do
        p=$(package_of "$lib")
        case " $missing " in *" $p "*) ;; *) missing="$missing $p" ;; esac
    done
done
# The plugins Qt loads at run time (BRIVANTA_SETUP_QT_PLUGINS names other folders to look in
# instead of the system's), and the package of each.
plugin_dirs=${BRIVANTA_SETUP_QT_PLUGINS:-$(echo /usr/lib/*/qt6/plugins /usr/lib/qt6/plugins)}
have_plugin() {
    for d in $plugin_dirs $(printf '%s' "${QT_PLUGIN_PATH:-}" | tr ':' ' '); do
        for f in "$@"; do
            [ -f "$d/$f" ] && return 0
        done
    done
    return 1
}
need() {
    case " $missing " in *" $1 "*) ;; *) missing="$missing $1" ;; esac
}
# The desktop's platform plugin (X11; Wayland sessions run it through XWayland), the ledger's
# SQLite driver, TLS for the order socket and the service, and a media backend for the sounds.
have_plugin platforms/libqxcb.so || need libqt6gui6
have_plugin sqldrivers/libqsqlite.so || need libqt6sql6-sqlite
have_plugin tls/libqopensslbackend.so || need libqt6network6
have_plugin multimedia/libgstreamermediaplugin.so multimedia/libffmpegmediaplugin.so ||
    need libqt6multimedia6
# A library missing from ldd's answer is no package name: named apart.
unknown=""
for p in $missing; do
    case "$p" in
    *.so*) unknown="$unknown $p" ;;
    esac
done
if [ -n "$unknown" ]; then
    kept=""
    for p in $missing; do
        case "$p" in *.so*) ;; *) kept="$kept $p" ;; esac
    done
    missing=$kept
    say "these libraries are missing too; install the packages that provide them:$unknown"
    [ -n "$missing" ] || exit 2
fi
# Opened only when needed: CUPS for printers of the print spooler, elfutils for the error
# reports' code locations. The notifier works without them; the shop is told.
have_library() {
    { /sbin/ldconfig -p 2>/dev/null || ldconfig -p 2>/dev/null; } | grep -q "[[:space:]]$1 "
}
optional=""
have_library libcups.so.2 || optional="$optional libcups2"
have_library libdw.so.1 || optional="$optional libdw1"
if [ -n "$optional" ]; then
    say "for spooler printers and complete error reports, also install:"
    say "    sudo apt-get install$optional"
fi
if [ -n "$missing" ]; then
    say "the Qt runtime is not complete; install it first with:"
    say "    sudo apt-get install$missing"
    exit 2
fi

# --- end the running notifier the way the tray menu's exit does ------------------------------
stop_notifier

# --- the set replaced is kept beside the new one while the new one is on trial ---------------
# Relvane, the notifier with its sound module and sounds, and Ostrelux go together: Relvane puts
# them all back when the new version fails its trial. A version still on trial was never shown
# to work, so installing over it keeps the last good set instead.
KEPT="$DEST/BrivantaOrder.previous"
OLD_VERSION=$(sed -n 's/^Version=//p' "$DATA/version.ini" 2>/dev/null | head -n 1 | tr -d '\r')
case "$OLD_VERSION" in
*[!0-9A-Za-z._-]*) OLD_VERSION='' ;;
esac
trial_value() {
    sed -n "s/^$1=//p" "$DATA/trial.ini" 2>/dev/null | head -n 1 | tr -d '\r'
}
PREVIOUS=''
if [ -n "$(trial_value Version)" ] && [ -z "$(trial_value Good)" ] && [ -f "$KEPT/set.ini" ]; then
    PREVIOUS=$(sed -n 's/^Version=//p' "$KEPT/set.ini" | head -n 1 | tr -d '\r')
    say "kept the last good set $PREVIOUS; $OLD_VERSION was still on trial"
elif [ -f "$APP/BrivantaOrder" ] && [ -n "$OLD_VERSION" ] && [ "$OLD_VERSION" != "$VERSION" ]; then
    next="$KEPT.new.$$"
    rm -rf "$next"
    mkdir -p "$next/BrivantaOrder" "$next/data" || die "cannot make $next"
    [ -f "$DEST/Relvane" ] && { cp -p "$DEST/Relvane" "$next/" || die "cannot keep Relvane"; }
    for f in "$APP"/BrivantaOrder "$APP"/brivanta-sound.so "$APP"/*.wav; do
        [ -f "$f" ] || continue
        cp -p "$f" "$next/BrivantaOrder/" || die "cannot keep $f"
    done
    [ -f "$DATA/Ostrelux" ] && { cp -p "$DATA/Ostrelux" "$next/data/" || die "cannot keep Ostrelux"; }
    printf '[Set]\nVersion=%s\n' "$OLD_VERSION" >"$next/set.ini" || die "cannot keep the set"
    rm -rf "$KEPT" && mv "$next" "$KEPT" || die "cannot keep the set in $KEPT"
    rm -f "$APP/BrivantaOrder.previous"
    PREVIOUS=$OLD_VERSION
    say "kept BrivantaOrder $OLD_VERSION with Relvane, its sound module, sounds and Ostrelux in $KEPT"
fi
TRIAL=0
if [ -n "$PREVIOUS" ] && [ "$PREVIOUS" != "$VERSION" ] && [ "$OLD_VERSION" != "$VERSION" ]; then
    TRIAL=1
fi

# --- the files -------------------------------------------------------------------------------
place "$STAGE/Relvane" "$DEST/Relvane" 700
place "$STAGE/BrivantaOrder/BrivantaOrder" "$APP/BrivantaOrder" 700
# Opened by the notifier at its first sound (Qt Multimedia and the audio libraries).
place "$STAGE/BrivantaOrder/brivanta-sound.so" "$APP/brivanta-sound.so" 600
for f in "$STAGE"/BrivantaOrder/*.wav; do
    [ -f "$f" ] || continue
    name=${f##*/}
    place "$f" "$APP/$name" 600
    # The notifier looks for its sounds in the data folder.
    ln -s "$APP/$name" "$DATA/$name.new.$$" && mv -fT "$DATA/$name.new.$$" "$DATA/$name" ||
        die "cannot link $DATA/$name"
done
if [ -f "$STAGE/Ostrelux" ]; then
    place "$STAGE/Ostrelux" "$DATA/Ostrelux" 700
fi
place "$STAGE/icons/brivantaorder.svg" "$DATA_HOME/icons/hicolor/scalable/apps/brivantaorder.svg" 600
for n in $ICON_SIZES; do
    folder="$DATA_HOME/icons/hicolor/${n}x$n/apps"
    mkdir -p "$folder" || die "cannot create $folder"
    place "$STAGE/icons/brivantaorder-$n.png" "$folder/brivantaorder.png" 600
done

write_file "$DATA_HOME/applications/BrivantaOrder.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=브리반타
Comment=주문 알림
Exec=$(desktop_quote "$APP/BrivantaOrder")
Icon=brivantaorder
Terminal=false
Categories=Office;
EOF

# The autostart entry starts Relvane; a shop that switched it off keeps it off. An entry there
# already keeps every line the shop or its desktop wrote (X-GNOME-Autostart-enabled, Hidden, ...):
# only its command is renewed.
AUTOSTART="$CONFIG_HOME/autostart/BrivantaOrder.desktop"
EXEC_LINE="Exec=$(desktop_quote "$DEST/Relvane") BrivantaOrder BrivantaOrder"
export EXEC_LINE
if [ -f "$AUTOSTART" ] && grep -q '^Hidden=true' "$AUTOSTART"; then
    say "the start with the desktop session stays off"
elif [ -f "$AUTOSTART" ]; then
    awk '
        /^\[/ {
            if (entry && !done) { print ENVIRON["EXEC_LINE"]; done = 1 }
            entry = $0 == "[Desktop Entry]"
        }
        entry && /^Exec=/ {
            if (!done) print ENVIRON["EXEC_LINE"]
            done = 1
            next
        }
        { print }
        END { if (!done) print ENVIRON["EXEC_LINE"] }
    ' "$AUTOSTART" | write_file "$AUTOSTART"
    grep -q '^X-GNOME-Autostart-enabled=false' "$AUTOSTART" &&
        say "the start with the desktop session stays off (X-GNOME-Autostart-enabled=false)"
else
    write_file "$AUTOSTART" <<EOF
[Desktop Entry]
Type=Application
Name=BrivantaOrder
Exec=$(desktop_quote "$DEST/Relvane") BrivantaOrder BrivantaOrder
EOF
fi

# Last, so a failed installation never claims the new version.
printf '[BrivantaOrder]\nVersion=%s\n' "$VERSION" | write_file "$DATA/version.ini"
if [ "$TRIAL" -eq 1 ]; then
    # The start below, through Relvane, records itself.
    running=0
    printf '[Trial]\nVersion=%s\nPrevious=%s\nRunning=%s\nStarted=%s\n' "$VERSION" \
        "$PREVIOUS" "$running" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" | write_file "$DATA/trial.ini"
elif [ "$OLD_VERSION" != "$VERSION" ]; then
    # A first installation, or the kept version itself again: nothing to go back to.
    rm -rf "$DATA/trial.ini" "$KEPT" "$APP/BrivantaOrder.previous"
fi
say "installed BrivantaOrder $VERSION"
rm -rf "$STAGE"
STAGE=''

start_program
exit 0
__PAYLOAD_BELOW__

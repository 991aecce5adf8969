#!/bin/sh
# Packs the per-user installer: the installer script with its version, followed by a gzip'd
# tar of the payload folder.
#   pack.sh [--key[=]BASE64] [--development] <installer script> <payload folder> <version> <output>
# A release is packed only from a build with the update signing key's public half (--key, the
# build's BRIVANTA_UPDATE_PUBKEY): programs without it can verify no update, so the shops would
# stay on this version for good. Only a development build (--development) packs without one.
set -eu
key='' development=0
while [ $# -gt 0 ]; do
    case "$1" in
    --key=*) key=${1#--key=}; shift ;;
    --key) [ $# -ge 2 ] || { echo "pack: --key needs a value" >&2; exit 2; }; key=$2; shift 2 ;;
    --development) development=1; shift ;;
    --) shift; break ;;
    -*) echo "pack: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -eq 4 ] || { echo "usage: pack.sh [--key BASE64] [--development] <script> <payload> <version> <output>" >&2; exit 2; }
script=$1 payload=$2 version=$3 out=$4
case "$version" in
'' | *[!0-9A-Za-z._-]*) echo "pack: a version holds digits, letters, '.', '_' and '-' only" >&2; exit 2 ;;
esac
if [ -z "$key" ] && [ "$development" -ne 1 ]; then
    echo "pack: no update signing key: a release is packed only from a build configured with" >&2
    echo "pack: BRIVANTA_UPDATE_PUBKEY (its programs refuse every update without one); only a" >&2
    echo "pack: development build (-DBRIVANTA_DEVELOPMENT_BUILD=ON) packs without it" >&2
    exit 1
fi
case "$key" in
*[!A-Za-z0-9+/=,]*) echo "pack: the update signing keys are not base64 keys separated by commas" >&2; exit 2 ;;
esac
[ -x "$payload/Relvane" ] && [ -x "$payload/BrivantaOrder/BrivantaOrder" ] ||
    { echo "pack: $payload lacks Relvane or BrivantaOrder/BrivantaOrder" >&2; exit 1; }
# Without its sound module beside it the notifier plays no sound.
[ -f "$payload/BrivantaOrder/brivanta-sound.so" ] ||
    { echo "pack: $payload lacks BrivantaOrder/brivanta-sound.so" >&2; exit 1; }
tmp="$out.part.$$"
trap 'rm -f "$tmp"' EXIT
sed "s/@VERSION@/$version/" "$script" >"$tmp"
tar -C "$payload" --owner=0 --group=0 --numeric-owner -czf - . >>"$tmp"
chmod 755 "$tmp"
mv -f "$tmp" "$out"

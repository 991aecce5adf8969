#!/bin/sh
# Packs the per-user installer: the installer script with its version, followed by a gzip'd
# tar of the payload folder.  pack.sh <installer script> <payload folder> <version> <output>
set -eu
[ $# -eq 4 ] || { echo "usage: pack.sh <script> <payload> <version> <output>" >&2; exit 2; }
script=$1 payload=$2 version=$3 out=$4
case "$version" in
'' | *[!0-9A-Za-z._-]*) echo "pack: a version holds digits, letters, '.', '_' and '-' only" >&2; exit 2 ;;
esac
[ -x "$payload/Relvane" ] && [ -x "$payload/BrivantaOrder/BrivantaOrder" ] ||
    { echo "pack: $payload lacks Relvane or BrivantaOrder/BrivantaOrder" >&2; exit 1; }
tmp="$out.part.$$"
trap 'rm -f "$tmp"' EXIT
sed "s/@VERSION@/$version/" "$script" >"$tmp"
tar -C "$payload" --owner=0 --group=0 --numeric-owner -czf - . >>"$tmp"
chmod 755 "$tmp"
mv -f "$tmp" "$out"

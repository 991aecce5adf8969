#!/bin/sh
# Writes the version answer of a release, signed with the release key, for the update host.
#
#   release-manifest.sh --key PRIVATE.pem --installer FILE --version V --serial N \
#       --download URL [--product NAME] [--exec-option TEXT] [--rollout PERCENT] \
#       [--days N | --expires YYYY-MM-DDTHH:MM:SSZ] [--rollback --replaces "V1 V2"] > ver.html
#   release-manifest.sh --key PRIVATE.pem --public     # the key's public half for the build
#
# The signature covers the manifest's canonical text, the same bytes the programs rebuild from
# the answer: a first line, then Product, Version, FileSize, Sha512, ExecOption, Serial,
# Rollout, Expires and Rollback, one "Name=value" line each, then Replaces when a rollback names
# the versions it replaces (it is taken only where one of them is installed). The private key
# never leaves the
# machine that signs; nothing here prints it.
set -eu
key='' installer='' version='' serial='' download='' product=BrivantaOrder exec_option=--silent
rollout=1 days=14 expires='' rollback=0 public=0 replaces='' 
die() {
    echo "release-manifest: $*" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --key) key=${2-}; shift 2 ;;
    --installer) installer=${2-}; shift 2 ;;
    --version) version=${2-}; shift 2 ;;
    --serial) serial=${2-}; shift 2 ;;
    --download) download=${2-}; shift 2 ;;
    --product) product=${2-}; shift 2 ;;
    --exec-option) exec_option=${2-}; shift 2 ;;
    --rollout) rollout=${2-}; shift 2 ;;
    --days) days=${2-}; shift 2 ;;
    --expires) expires=${2-}; shift 2 ;;
    --rollback) rollback=1; shift ;;
    --replaces) replaces=${2-}; shift 2 ;;
    --public) public=1; shift ;;
    *) die "unknown argument $1" ;;
    esac
done
[ -r "$key" ] || die "--key names no readable private key"
if [ "$public" -eq 1 ]; then
    # The raw 32 bytes of the Ed25519 public key close its DER form.
    openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0
    echo
    exit 0
fi
[ -r "$installer" ] || die "--installer names no readable file"
printf '%s' "$version" | grep -Eq '^[0-9]+(\.[0-9]+)*$' || die "--version is dotted numbers"
printf '%s' "$serial" | grep -Eq '^[1-9][0-9]*$' || die "--serial is a whole number above 0"
printf '%s' "$rollout" | grep -Eq '^(100|[1-9]?[0-9])$' || die "--rollout is 0 to 100"
case "$download" in https://*) ;; *) die "--download is an https:// address" ;; esac
[ -n "$expires" ] || expires=$(date -u -d "+$days days" +%Y-%m-%dT%H:%M:%SZ)
printf '%s' "$expires" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$' ||
    die "--expires is YYYY-MM-DDTHH:MM:SSZ"
if [ "$rollback" -eq 1 ] || [ -n "$replaces" ]; then
    [ "$rollback" -eq 1 ] || die "--replaces goes with --rollback"
    printf '%s' "$replaces" | grep -Eq '^[0-9]+(\.[0-9]+)*( [0-9]+(\.[0-9]+)*)*$' ||
        die "--replaces names the versions the rollback replaces, separated by single blanks"
fi
size=$(wc -c <"$installer" | tr -d ' ')
sha512=$(sha512sum "$installer" | cut -d' ' -f1)
md5=$(md5sum "$installer" | cut -d' ' -f1)
canonical=$(mktemp)
trap 'rm -f "$canonical"' EXIT
printf 'BrivantaOrder release manifest 1\nProduct=%s\nVersion=%s\nFileSize=%s\nSha512=%s\nExecOption=%s\nSerial=%s\nRollout=%s\nExpires=%s\nRollback=%s\n' \
    "$product" "$version" "$size" "$sha512" "$exec_option" "$serial" "$rollout" "$expires" \
    "$rollback" >"$canonical"
[ -z "$replaces" ] || printf 'Replaces=%s\n' "$replaces" >>"$canonical"
signature=$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$canonical" | base64 -w0)
[ -n "$signature" ] || die "signing failed"
printf 'Version=%s\r\nDownload=%s\r\nHash=%s\r\nFileSize=%s\r\nExecOption=%s\r\nProduct=%s\r\nSha512=%s\r\nSerial=%s\r\nRollout=%s\r\nExpires=%s\r\nRollback=%s\r\nSignature=%s\r\n' \
    "$version" "$download" "$md5" "$size" "$exec_option" "$product" "$sha512" "$serial" \
    "$rollout" "$expires" "$rollback" "$signature" |
    if [ -n "$replaces" ]; then
        sed "s/^Signature=/Replaces=$replaces\r\nSignature=/"
    else
        cat
    fi

#!/usr/bin/env bash
# Rebuilds the Intel HEX fixtures from their assembly sources with the GNU binutils, an
# implementation independent of ours. The .hex files are committed; this is not run by the tests.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in linear segment; do
    as -o "$tmp/$name.o" "$name.S"
    ld -T "$name.ld" -o "$tmp/$name.elf" "$tmp/$name.o"
    objcopy -O ihex "$tmp/$name.elf" "$name.hex"
done

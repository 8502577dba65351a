#!/usr/bin/env bash
# Rebuilds the committed Intel HEX image of the simulated RISC-V part's test firmware. Needs
# Debian's clang (riscv32 target), lld and llvm-objcopy; the build and the tests use the
# committed image and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"

CC=${CC:-clang}
OBJCOPY=${OBJCOPY:-llvm-objcopy}
FLASH_BASE=0x08000000
RAM_BASE=0x20000000
# 16 KiB: four sectors of 4 KiB, so the image ends on a sector boundary.
IMAGE_SIZE=0x4000
TABLE_WORDS=3000

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$CC" --target=riscv32-unknown-elf -march=rv32i -mabi=ilp32 -mno-relax -Os -ffreestanding \
    -fno-builtin -nostdlib -fuse-ld=lld -Wall -Wextra -Werror \
    -DSTACK_TOP=$((RAM_BASE + 0x1000)) -DTABLE_WORDS=$TABLE_WORDS \
    -Wl,--defsym=FLASH_BASE=$FLASH_BASE -Wl,--defsym=RAM_BASE=$RAM_BASE \
    -Wl,--defsym=IMAGE_SIZE=$IMAGE_SIZE -Wl,--build-id=none \
    -T app.ld startup.S app.c -o "$tmp/app.elf"
"$OBJCOPY" -O ihex "$tmp/app.elf" app.hex
# The same bytes as a flat binary, the reference the tests compare the programmed flash with.
"$OBJCOPY" -O binary "$tmp/app.elf" app.bin
echo "built app.hex ($(wc -l < app.hex) records)"

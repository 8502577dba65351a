#!/usr/bin/env bash
# Rebuilds the committed RAM flash algorithm images of the simulated RISC-V part from the same C
# source as the Cortex-M parts' algorithm. Needs Debian's clang (riscv32 target) and lld; the
# build and the tests use the committed images and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"

CC=${CC:-clang}
OBJCOPY=${OBJCOPY:-llvm-objcopy}
CFLAGS=(--target=riscv32-unknown-elf -march=rv32i -mabi=ilp32 -mno-relax -Os -ffreestanding
        -fno-builtin -fno-jump-tables -nostdlib -fuse-ld=lld -Wall -Wextra -Werror)
SOURCE=../../arm/flashalgo/algo.c

# build <image> <load address> <flash base> <page size> <sector size> <controller> [defines...]
build() {
    local image=$1 load=$2 flash=$3 page=$4 sector=$5 controller=$6
    shift 6
    local tmp
    tmp=$(mktemp -d)
    "$CC" "${CFLAGS[@]}" "$@" -DFLASHC_BASE="$controller"u -DFLASH_BASE="$flash" \
        -DPAGE_SIZE="$page" -DSECTOR_SIZE="$sector" \
        -T algo.ld -Wl,--defsym=__load_address="$load" -Wl,--build-id=none \
        startup.S "$SOURCE" -o "$tmp/algo.elf"
    "$OBJCOPY" -O binary "$tmp/algo.elf" "$image"
    rm -rf "$tmp"
    echo "built $image ($(stat -c %s "$image") bytes)"
}

build simrv32_algo.bin 0x20000000 0x08000000 256 0x400 0x5F000000
build simrv32_algo_noreturn.bin 0x20000000 0x08000000 256 0x400 0x5F000000 -DALGO_NEVER_RETURNS

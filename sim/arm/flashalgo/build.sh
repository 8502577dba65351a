#!/usr/bin/env bash
# Rebuilds the committed RAM flash algorithm images of the simulated parts. Needs Debian's
# gcc-arm-none-eabi, or clang with lld (TOOLCHAIN=clang; the committed images were built that
# way); the build and the tests use the committed images and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"

CFLAGS=(-mcpu=cortex-m0 -mthumb -Os -ffreestanding -fno-builtin -fno-jump-tables -nostdlib -Wall -Wextra -Werror)
if [[ ${TOOLCHAIN:-gcc} == clang ]]; then
    CC=${CC:-clang}
    OBJCOPY=${OBJCOPY:-llvm-objcopy}
    CFLAGS+=(--target=thumbv6m-none-eabi -fuse-ld=lld)
else
    CC=${CC:-arm-none-eabi-gcc}
    OBJCOPY=${OBJCOPY:-arm-none-eabi-objcopy}
fi

# build <image> <load address> <flash base> <page size> <sector size> <controller> [defines...]
build() {
    local image=$1 load=$2 flash=$3 page=$4 sector=$5 controller=$6
    shift 6
    local tmp
    tmp=$(mktemp -d)
    "$CC" "${CFLAGS[@]}" "$@" -DFLASHC_BASE="$controller"u -DFLASH_BASE="$flash" \
        -DPAGE_SIZE="$page" -DSECTOR_SIZE="$sector" \
        -T algo.ld -Wl,--defsym=__load_address="$load" -Wl,--build-id=none \
        startup.S algo.c -o "$tmp/algo.elf"
    "$OBJCOPY" -O binary "$tmp/algo.elf" "$image"
    rm -rf "$tmp"
    echo "built $image ($(stat -c %s "$image") bytes)"
}

build simcm4_algo.bin 0x20000000 0x00000000 256 0x400 0x5F000000
build simcm4_algo_noreturn.bin 0x20000000 0x00000000 256 0x400 0x5F000000 -DALGO_NEVER_RETURNS
build simcm4_algo_fault.bin 0x20000000 0x00000000 256 0x400 0x5F000000 -DALGO_FAULTS
build simcm4_algo_identity.bin 0x20000000 0x00000000 256 0x400 0x5F000000 -DALGO_IDENTITY
build simcm0_algo.bin 0x20000000 0x00000000 128 0x400 0x5F000000
# The STM32-like part: flash at 0x08000000, sectors of 4 KiB and more (the descriptor names the
# smallest); its pack source lies beside the image in ../packs.
build ../packs/simstm32_algo.bin 0x20000000 0x08000000 256 0x1000 0x5F000000
# The same with a second RAM buffer of 36 pages above the first (RAM 0x20000000..0x20005000).
build ../packs/simstm32_algo_double.bin 0x20000000 0x08000000 256 0x1000 0x5F000000 \
    -DSECOND_BUFFER=0x20002A00

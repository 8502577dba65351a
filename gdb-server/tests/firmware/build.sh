#!/usr/bin/env bash
# Rebuilds the committed ELF files the GDB server's end-to-end test loads into the simulated
# STM32-like part. Needs Debian's gcc-arm-none-eabi; the build and the tests use the committed
# files and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"

CC=${CC:-arm-none-eabi-gcc}
CFLAGS=(-mcpu=cortex-m4 -mthumb -O0 -g -ffreestanding -nostdlib -Wall -Wextra -Werror
    -Wl,--build-id=none -fdebug-prefix-map="$PWD"=.)

"$CC" "${CFLAGS[@]}" -T firmware.ld firmware.c -o firmware.elf
"$CC" "${CFLAGS[@]}" -T marker.ld marker.c -o marker.elf
for elf in firmware.elf marker.elf; do
    echo "built $elf ($(stat -c %s "$elf") bytes)"
done

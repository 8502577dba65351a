#!/usr/bin/env bash
# Rebuilds the committed firmware image of the simulated STM32-like part with Debian's
# gcc-arm-none-eabi: simstm32_firmware.hex (Intel HEX) and simstm32_firmware.bin (the same bytes
# from 0x08000000 up, the gap before the calibration block filled with erased 0xFF), which the
# tests compare the programmed flash with. The build and the tests use the committed files and
# need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"
CC=${CC:-arm-none-eabi-gcc}
OBJCOPY=${OBJCOPY:-arm-none-eabi-objcopy}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$CC" -mcpu=cortex-m4 -mthumb -O1 -ffreestanding -nostdlib -Wall -Wextra -Werror \
    -T blink.ld -Wl,--build-id=none blink.c -o "$tmp/blink.elf"
"$OBJCOPY" -O ihex "$tmp/blink.elf" simstm32_firmware.hex
"$OBJCOPY" -O binary --gap-fill 0xFF "$tmp/blink.elf" simstm32_firmware.bin
echo "built simstm32_firmware.hex ($(wc -l < simstm32_firmware.hex) records)"

#!/usr/bin/env bash
# Rebuilds the committed trace firmware of the simulated STM32-like part with Debian's
# gcc-arm-none-eabi: itm_hello.hex (Intel HEX), which writes "Hi\n" to ITM stimulus port 31 in a
# loop. The build and the tests use the committed file and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"
CC=${CC:-arm-none-eabi-gcc}
OBJCOPY=${OBJCOPY:-arm-none-eabi-objcopy}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$CC" -mcpu=cortex-m4 -mthumb -O1 -ffreestanding -nostdlib -Wall -Wextra -Werror \
    -T blink.ld -Wl,--build-id=none itm_hello.c -o "$tmp/itm_hello.elf"
"$OBJCOPY" -O ihex "$tmp/itm_hello.elf" itm_hello.hex
echo "built itm_hello.hex ($(wc -l < itm_hello.hex) records)"

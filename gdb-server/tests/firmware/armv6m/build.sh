#!/usr/bin/env bash
# Rebuilds the committed ELF file the GDB server's end-to-end test loads into the simulated
# L0-like part (an ARMv6-M core). Needs Debian's binutils-arm-none-eabi; the build and the tests
# use the committed file and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"

AS=${AS:-arm-none-eabi-as}
LD=${LD:-arm-none-eabi-ld}

"$AS" -g --fatal-warnings --debug-prefix-map "$PWD"=. -o program.o program.s
"$LD" --build-id=none -T program.ld program.o -o program.elf
rm -f program.o
echo "built program.elf ($(stat -c %s program.elf) bytes)"

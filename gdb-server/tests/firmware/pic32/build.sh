#!/usr/bin/env bash
# Rebuilds the committed ELF file the GDB server's PIC32 session loads into the simulated part.
# Needs Debian's gcc-mips-linux-gnu (binutils-mips-linux-gnu); the build and the tests use the
# committed file and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"

CC=${CC:-mips-linux-gnu-gcc}
"$CC" -march=m4k -EL -msoft-float -mno-abicalls -fno-pic -no-pie -static -G 0 -O0 -g \
    -ffreestanding -nostdlib -nostartfiles -Wall -Wextra -Werror -Wl,--build-id=none \
    -Wl,-z,max-page-size=0x10 -fdebug-prefix-map="$PWD"=. -T program.ld program.c -o program.elf
echo "built program.elf ($(stat -c %s program.elf) bytes)"

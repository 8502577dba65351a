#!/usr/bin/env bash
# Rebuilds the committed ELF file the GDB server's AVR session loads into the simulated UPDI
# part. Needs Debian's gcc-avr (binutils-avr, avr-libc); the build and the tests use the
# committed file and need no cross toolchain.
set -euo pipefail
cd "$(dirname "$0")"

CC=${CC:-avr-gcc}
"$CC" -mmcu=attiny416 -O0 -gdwarf-2 -nostartfiles -nostdlib -Wall -Wextra -Werror \
    -Wl,--build-id=none -fdebug-prefix-map="$PWD"=. program.c -o program.elf
echo "built program.elf ($(stat -c %s program.elf) bytes)"

# Sections below 1 MiB: the HEX writer uses extended segment address records. The layout is that
# of a part with 2 bytes per address: program words from address 0, configuration words at word
# address 0x8007 (byte 0x1000E), and a block that runs across the 0x20000 byte boundary.
.macro pattern count, mul, add
    i = 0
    .rept \count
    .byte (i * \mul + \add) & 0xff
    i = i + 1
    .endr
.endm
.section .program, "a"
    pattern 64, 9, 0x21
.section .config, "a"
    .byte 0x12, 0x3F, 0x34, 0x2F
.section .across, "a"
    pattern 32, 11, 0x40

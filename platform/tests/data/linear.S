# Sections at 32-bit addresses: the HEX writer needs extended linear address records.
.macro pattern count, mul, add
    i = 0
    .rept \count
    .byte (i * \mul + \add) & 0xff
    i = i + 1
    .endr
.endm
.section .vectors, "a"
    pattern 100, 7, 3
.section .across, "a"
    pattern 40, 5, 0x11
.section .high, "a"
    pattern 20, 3, 0x80

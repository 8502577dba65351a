/* Reset entry of the firmware at the flash base, and its read-only table: words from a
 * multiplicative hash of their index, so that no two pages of the image are alike and none is
 * blank. */
    .option norelax
    .section .reset, "ax"
    .global _start
_start:
    li      sp, STACK_TOP
    call    app_main
1:  j       1b

    .section .rodata.table, "a"
    .balign 4
    .global app_table
app_table:
    .set    index, 0
    .rept   TABLE_WORDS
    .word   (index * 0x9E3779B1 + 0x7F4A7C15) & 0xFFFFFFFF
    .set    index, index + 1
    .endr

    .global app_table_words
app_table_words:
    .word   TABLE_WORDS

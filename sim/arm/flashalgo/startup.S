/* Entry, return point and descriptor of the simulated parts' RAM flash algorithm.
 *
 * The host loads the whole image at its load address, writes the 16-byte parameter block, sets
 * PC to the entry point and SP to the end of RAM, and waits for the core to halt at the return
 * address (it plants a BKPT there, or the probe arms its own halt). No argument arrives in
 * registers: algo_main reads the parameter block. */
    .syntax unified
    .cpu cortex-m0
    .thumb

#ifndef SECOND_BUFFER
#define SECOND_BUFFER 0
#endif

    .section .entry, "ax"
    /* Plain labels, not .thumb_func: the descriptor holds even addresses and the host adds the
     * Thumb bit itself. */
    .global algo_entry
algo_entry:
    bl      algo_main
    .global algo_return
algo_return:
    bkpt    #0
    b       algo_return

    /* The 64-byte descriptor the host reads at file offset 0x500. */
    .section .descriptor, "a"
    .word   __load_address
    .word   __buffer_address
    .word   algo_entry
    .word   FLASH_BASE
    .word   algo_params
    .word   algo_return
    .word   PAGE_SIZE
    .word   SECTOR_SIZE
    .word   1               /* valid */
    .word   SECOND_BUFFER   /* a second RAM buffer, 0 for none */
    .rept   6
    .word   0
    .endr

/* Entry, return point and descriptor of the simulated RISC-V part's RAM flash algorithm.
 *
 * The probe's algorithm start sets ra = the return address, sp = the end of RAM, gp = the
 * descriptor's global pointer and pc = the entry point, then waits for the hart to halt at the
 * return address. No argument arrives in registers: algo_main reads the parameter block. After
 * the halt the host steps the hart once, so the instruction at the return address must be
 * harmless to execute: ebreak halts the hart again where it is. */
    .option norelax
    .section .entry, "ax"
    .global algo_entry
algo_entry:
    call    algo_main
    .global algo_return
algo_return:
    ebreak
    j       algo_return

    /* The 64-byte descriptor the host reads at file offset 0x500; the global pointer is the
     * word at 0x528. */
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
    .word   0
    .word   __global_pointer$
    .rept   5
    .word   0
    .endr

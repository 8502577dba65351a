/* Program flash (KSEG0) and RAM (KSEG1) of the simulated PIC32 part. */
ENTRY(main)
SECTIONS
{
    .text 0x9D000000 : { *(.text*) }
    .bss 0xA0000100 : { *(.sbss*) *(.bss*) *(COMMON) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.note*) }
}

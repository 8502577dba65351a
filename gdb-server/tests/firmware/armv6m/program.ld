/* The simulated L0-like part: 64 KiB of flash at 0x08000000, 20 KiB of RAM at 0x20000000. */
ENTRY(Reset_Handler)

MEMORY
{
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 64K
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 20K
}

__stack_top__ = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .isr_vector : { KEEP(*(.isr_vector)) } > FLASH
    .text : { *(.text*) } > FLASH
    /DISCARD/ : { *(.ARM.attributes) }
}

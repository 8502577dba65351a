/* Code and table from the flash base; the rest of the image up to IMAGE_SIZE is filled with a
 * pattern that is not the erased value, and the last word marks the end, so that the image
 * ends exactly on the sector boundary at FLASH_BASE + IMAGE_SIZE. The firmware's RAM variable
 * lives in RAM and is not part of the image. */
ENTRY(_start)

MEMORY
{
    flash (rx) : ORIGIN = FLASH_BASE, LENGTH = IMAGE_SIZE
    ram (rw) : ORIGIN = RAM_BASE, LENGTH = 0x1000
}

SECTIONS
{
    .text : {
        KEEP(*(.reset))
        *(.text .text.*)
        *(.rodata .rodata.* .srodata .srodata.*)
        FILL(0x5AA5C33C)
        . = ORIGIN(flash) + IMAGE_SIZE - 4;
        LONG(0xE0D0C0B0)
    } > flash
    ASSERT(SIZEOF(.text) == IMAGE_SIZE, "the image ends on the sector boundary")

    .bss (NOLOAD) : { *(.bss .bss.* .sbss .sbss.* COMMON) } > ram
    ASSERT(SIZEOF(.bss) <= 0x100, "the firmware keeps a few variables")

    /DISCARD/ : { *(.comment) *(.riscv.attributes) *(.data .data.* .sdata .sdata.*) }
}

/* The simulated STM32-like part: 64 KiB of flash at 0x08000000, 20 KiB of RAM at 0x20000000.
 * The calibration block sits in the last 32 KiB sector, apart from the code. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 0xC000
    CALIB (r)  : ORIGIN = 0x0800C000, LENGTH = 0x4000
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 0x5000
}
ENTRY(reset_handler)
__stack_top = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS
{
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > FLASH
    .data : { __data_start = .; *(.data*) . = ALIGN(4); __data_end = .; } > RAM AT > FLASH
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : { __bss_start = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM
    .calibration : { KEEP(*(.calibration)) } > CALIB
    /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}

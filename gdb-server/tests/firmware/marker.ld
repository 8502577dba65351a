/* The marker word at 0x0800C000, inside the part's last flash sector (0x08008000-0x08010000). */
ENTRY(marker)

SECTIONS
{
    .marker 0x0800C000 : { KEEP(*(.marker)) }
    /DISCARD/ : { *(.text*) *(.data*) *(.bss*) *(.comment) *(.ARM.attributes) }
}

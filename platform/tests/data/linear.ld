ENTRY(_start)
_start = 0x08000000;
SECTIONS
{
    .vectors 0x08000000 : { *(.vectors) }
    .across  0x0800FFF0 : { *(.across) }
    .high    0x08030000 : { *(.high) }
    /DISCARD/ : { *(*) }
}

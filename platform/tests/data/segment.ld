ENTRY(_start)
_start = 0x00000100;
SECTIONS
{
    .program 0x00000000 : { *(.program) }
    .config  0x0001000E : { *(.config) }
    .across  0x0001FFF0 : { *(.across) }
    /DISCARD/ : { *(*) }
}

/* Lays the algorithm out as the host expects its image: code from the load address, the
 * 64-byte descriptor at offset 0x500 (global pointer at 0x528), the image ending at 0x540. The
 * parameter block follows the image and the RAM buffer starts at offset 0x600; neither is part
 * of the file. */
ENTRY(algo_entry)

__buffer_address = __load_address + 0x600;
algo_params = __load_address + 0x540;
/* The algorithm keeps no static data; gp points at the parameter block all the same. */
__global_pointer$ = algo_params;

SECTIONS
{
    . = __load_address;
    .text : {
        KEEP(*(.entry))
        *(.text .text.*)
        *(.rodata .rodata.* .srodata .srodata.*)
    }
    .data : { *(.data .data.* .sdata .sdata.*) }
    .bss : { *(.bss .bss.* .sbss .sbss.* COMMON) }
    ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the algorithm keeps no static data")
    ASSERT(. <= __load_address + 0x500, "the algorithm's code must end below its descriptor")

    . = __load_address + 0x500;
    .descriptor : {
        algo_descriptor = .;
        KEEP(*(.descriptor))
    }
    ASSERT(SIZEOF(.descriptor) == 64, "the descriptor is 16 words")

    /DISCARD/ : { *(.comment) *(.riscv.attributes) }
}

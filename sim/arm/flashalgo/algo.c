/* RAM flash algorithm for the simulated parts' flash controller: built as ARMv6-M Thumb (so it
 * runs on every Cortex-M core model) and as rv32i for the RISC-V part (../../riscv/flashalgo).
 *
 * Parameter block (16 bytes at algo_params), as the host writes it before every run:
 *   word 0 command: 0 init, 1 program, 2 erase sector, 3 erase chip, 4 CRC, 5 unlock
 *   word 1 program: pages in the RAM buffer / erase chip: sectors / CRC: length
 *   word 2 program: flash address / erase sector: offset from the flash base / CRC: start
 *   word 3 result: 0 on success, else ALGO_ERR_*; the CRC after command 4
 * Program data come from the RAM buffer word of the descriptor as it stands in RAM when the run
 * starts: with a second buffer named in the descriptor, the host points it at either buffer.
 *
 * Build variants (-D): ALGO_NEVER_RETURNS spins forever, ALGO_FAULTS reads an unmapped address,
 * ALGO_IDENTITY leaves the part identity word in the result after init. */
#include <stdint.h>

#define FLASHC ((volatile uint32_t *)FLASHC_BASE)
enum {
    FC_KEY = 0x00 / 4,
    FC_CMD = 0x08 / 4,
    FC_ADDR = 0x0C / 4,
    FC_SRC = 0x10 / 4,
    FC_LEN = 0x14 / 4,
    FC_STATUS = 0x18 / 4,
    FC_PARTID = 0x20 / 4,
};
enum { FC_PROGRAM = 1, FC_ERASE_SECTOR = 2, FC_ERASE_ALL = 3, FC_UNPROTECT = 4 };
enum { FC_BUSY = 1u << 0, FC_ERR = 1u << 1, FC_LOCKED = 1u << 2 };

enum { ALGO_OK = 0, ALGO_ERR_LOCKED = 1, ALGO_ERR_FLASH = 2, ALGO_ERR_COMMAND = 3 };

struct algo_parameters
{
    volatile uint32_t command;
    volatile uint32_t arg1;
    volatile uint32_t arg2;
    volatile uint32_t result;
};

/* Both placed by the linker script: the block after the descriptor, the descriptor at 0x500. */
extern struct algo_parameters algo_params;
extern const uint32_t algo_descriptor[16];

enum { DESC_BUFFER = 1, DESC_FLASH_BASE = 3, DESC_PAGE_SIZE = 6 };

void algo_main(void);

static uint32_t unlock(void)
{
    if (FLASHC[FC_STATUS] & FC_LOCKED) {
        FLASHC[FC_KEY] = 0x45670123u;
        FLASHC[FC_KEY] = 0xCDEF89ABu;
    }
    return (FLASHC[FC_STATUS] & FC_LOCKED) ? ALGO_ERR_LOCKED : ALGO_OK;
}

static uint32_t run(uint32_t command)
{
    FLASHC[FC_CMD] = command;
    uint32_t status;
    do {
        status = FLASHC[FC_STATUS];
    } while (status & FC_BUSY);
    if (status & FC_ERR) {
        FLASHC[FC_STATUS] = FC_ERR;
        return ALGO_ERR_FLASH;
    }
    return ALGO_OK;
}

static uint32_t program(uint32_t pages, uint32_t address)
{
    const uint32_t page = algo_descriptor[DESC_PAGE_SIZE];
    uint32_t source = algo_descriptor[DESC_BUFFER];
    uint32_t status = unlock();
    for (; status == ALGO_OK && pages; --pages, source += page, address += page) {
        FLASHC[FC_SRC] = source;
        FLASHC[FC_ADDR] = address;
        FLASHC[FC_LEN] = page;
        status = run(FC_PROGRAM);
    }
    return status;
}

/* Reflected CRC-32 (polynomial 0xEDB88320) with the register starting at 0 and the result
 * complemented: the host's check value for "abc" is 0x359A672F. A byte at a time through the
 * 256-word table, built first at the start of the RAM buffer; data that lie there themselves are
 * taken bit by bit. */
static uint32_t crc32(const volatile uint8_t *data, uint32_t length)
{
    uint32_t *table = (uint32_t *)algo_descriptor[DESC_BUFFER];
    const uint32_t from = (uint32_t)data;
    const uint32_t at = (uint32_t)table;
    uint32_t crc = 0;
    if (from < at + 1024u && from + length > at) {
        while (length--) {
            crc ^= *data++;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        table[i] = c;
    }
    while (length--)
        crc = (crc >> 8) ^ table[(crc ^ *data++) & 0xFFu];
    return ~crc;
}

void algo_main(void)
{
#if defined(ALGO_NEVER_RETURNS)
    for (;;) { }
#endif
#if defined(ALGO_FAULTS)
    (void)*(volatile uint32_t *)0xF0000000u;
#endif
    uint32_t status;
    switch (algo_params.command & 0xFF) {
    case 0:
        status = unlock();
#if defined(ALGO_IDENTITY)
        algo_params.result = FLASHC[FC_PARTID];
        return;
#endif
        break;
    case 1:
        status = program(algo_params.arg1, algo_params.arg2);
        break;
    case 2:
        status = unlock();
        if (status == ALGO_OK) {
            FLASHC[FC_ADDR] = algo_descriptor[DESC_FLASH_BASE] + algo_params.arg2;
            status = run(FC_ERASE_SECTOR);
        }
        break;
    case 3:
        status = unlock();
        if (status == ALGO_OK)
            status = run(FC_ERASE_ALL);
        break;
    case 4:
        algo_params.result = crc32((const volatile uint8_t *)algo_params.arg2, algo_params.arg1);
        return;
    case 5:
        status = unlock();
        if (status == ALGO_OK)
            status = run(FC_UNPROTECT);
        break;
    default:
        status = ALGO_ERR_COMMAND;
        break;
    }
    algo_params.result = status;
}

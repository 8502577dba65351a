/* Firmware for the simulated STM32-like part (flash at 0x08000000, 20 KiB of RAM at
 * 0x20000000): a vector table, a reset handler that copies its data to RAM and counts in a loop,
 * a lookup table in the code, and a calibration block of its own near the end of the flash, so
 * that the image has a gap of erased flash between its two parts. */
#include <stdint.h>

extern uint32_t __stack_top, __data_load, __data_start, __data_end, __bss_start, __bss_end;

void reset_handler(void);
void default_handler(void);

__attribute__((section(".vectors"), used)) static const void *const vectors[16] = {
    &__stack_top,     reset_handler,   default_handler, default_handler,
    default_handler,  default_handler, default_handler, 0,
    0,                0,               0,               default_handler,
    default_handler,  0,               default_handler, default_handler,
};

/* A sine-like table: enough code-flash bytes that programming takes several algorithm runs. */
#define TABLE_WORDS 2048
static const uint32_t table[TABLE_WORDS] = {
#define ROW(n) (n) * 2654435761u, (n) * 40503u + 7u, ~((n) * 97u), (n) ^ 0xA5A5A5A5u
#define ROW4(n) ROW(n), ROW(n + 1), ROW(n + 2), ROW(n + 3)
#define ROW16(n) ROW4(n), ROW4(n + 4), ROW4(n + 8), ROW4(n + 12)
#define ROW64(n) ROW16(n), ROW16(n + 16), ROW16(n + 32), ROW16(n + 48)
    ROW64(0), ROW64(64), ROW64(128), ROW64(192), ROW64(256), ROW64(320), ROW64(384), ROW64(448),
};

__attribute__((section(".calibration"), used)) const uint32_t calibration[64] = {
    0x43414C31u, 0x00010002u, 0x12345678u, 0x9ABCDEF0u, 1, 2, 3, 4, 5, 6, 7, 8,
};

volatile uint32_t counter = 3;
volatile uint32_t checksum;

void reset_handler(void)
{
    uint32_t *src = &__data_load, *dst = &__data_start;
    while (dst < &__data_end)
        *dst++ = *src++;
    for (dst = &__bss_start; dst < &__bss_end;)
        *dst++ = 0;
    uint32_t sum = calibration[0];
    for (unsigned i = 0; i < TABLE_WORDS; ++i)
        sum = (sum << 1 | sum >> 31) ^ table[i];
    checksum = sum;
    for (;;)
        ++counter;
}

void default_handler(void)
{
    for (;;) { }
}

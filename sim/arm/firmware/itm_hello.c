/* Trace firmware for the simulated STM32-like part: it switches the ITM on for itself (TRCENA,
 * the lock access key, ITMENA and stimulus port 31) and writes "Hi\n" to port 31 in a loop, a
 * byte at a time, each write waiting until the port is ready. The pause between the lines keeps
 * the probe's trace buffer from filling between two reads. */
#include <stdint.h>

extern uint32_t __stack_top;

void reset_handler(void);
void default_handler(void);

__attribute__((section(".vectors"), used)) static const void *const vectors[16] = {
    &__stack_top,     reset_handler,   default_handler, default_handler,
    default_handler,  default_handler, default_handler, 0,
    0,                0,               0,               default_handler,
    default_handler,  0,               default_handler, default_handler,
};

#define DEMCR (*(volatile uint32_t *)0xE000EDFCu)
#define ITM_PORT(n) (*(volatile uint32_t *)(0xE0000000u + 4u * (n)))
#define ITM_PORT8(n) (*(volatile uint8_t *)(0xE0000000u + 4u * (n)))
#define ITM_TER (*(volatile uint32_t *)0xE0000E00u)
#define ITM_TCR (*(volatile uint32_t *)0xE0000E80u)
#define ITM_LAR (*(volatile uint32_t *)0xE0000FB0u)

#define TRCENA (1u << 24)
#define ITMENA 1u
#define INFO_PORT 31u

volatile uint32_t lines;

static void put(char c)
{
    /* A port that is switched off never becomes ready: the character is dropped. */
    for (uint32_t tries = 0; tries < 1000u; ++tries) {
        if (ITM_PORT(INFO_PORT) & 1u) {
            ITM_PORT8(INFO_PORT) = (uint8_t)c;
            return;
        }
    }
}

void reset_handler(void)
{
    DEMCR |= TRCENA;
    ITM_LAR = 0xC5ACCE55u;
    ITM_TCR |= ITMENA;
    ITM_TER |= 1u << INFO_PORT;
    for (;;) {
        put('H');
        put('i');
        put('\n');
        ++lines;
        for (volatile uint32_t pause = 0; pause < 20000u; ++pause)
            ;
    }
}

void default_handler(void)
{
    for (;;)
        ;
}

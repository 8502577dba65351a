/* A small firmware for the simulated RISC-V part: it sums a table in flash into a RAM counter
 * for ever. It exists to be programmed, verified and erased by the engine's tests; its Intel HEX
 * image (app.hex) fills flash from its base up to a sector boundary exactly. */
#include <stdint.h>

extern const uint32_t app_table[];
extern const uint32_t app_table_words;

volatile uint32_t app_sum;

void app_main(void)
{
    for (;;) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < app_table_words; ++i)
            sum += app_table[i] ^ i;
        app_sum = sum;
    }
}

// A small program for the simulated STM32-like part: main calls a function in a loop that adds
// the entries of a table to a global counter. Built without optimisation so that every line has
// its own code for the debugger to stop at.

#include <stdint.h>

extern uint32_t __bss_start__;
extern uint32_t __bss_end__;
extern uint32_t __stack_top__;

volatile uint32_t counter;

const uint32_t table[16] = {
    0x00000001, 0x00000002, 0x00000004, 0x00000008, 0x00000010, 0x00000020, 0x00000040, 0x00000080,
    0x00000100, 0x00000200, 0x00000400, 0x00000800, 0x00001000, 0x00002000, 0x00004000, 0x00008000,
};

int main(void);

void addToCounter(uint32_t value)
{
    counter = counter + value;
}

int main(void)
{
    uint32_t index = 0;
    for (;;) {
        addToCounter(table[index % 16]);
        index = index + 1;
    }
}

void Reset_Handler(void)
{
    for (uint32_t *word = &__bss_start__; word < &__bss_end__; ++word)
        *word = 0;
    main();
}

void Default_Handler(void)
{
    for (;;) {
    }
}

__attribute__((section(".isr_vector"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))&__stack_top__, Reset_Handler, Default_Handler, Default_Handler,
    Default_Handler, Default_Handler, Default_Handler, 0, 0, 0, 0, Default_Handler,
    Default_Handler, 0, Default_Handler, Default_Handler,
};

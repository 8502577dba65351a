// One word in the last flash sector of the simulated STM32-like part, loaded before the program
// to show that loading the program leaves flash it does not use alone.

#include <stdint.h>

__attribute__((section(".marker"), used)) const uint32_t marker = 0xC0FFEE42;

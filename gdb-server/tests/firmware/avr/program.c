/* The program the GDB server's AVR session loads into the simulated UPDI part (4 KiB of
   flash, RAM from 0x3f00). The simulated core runs LDI and RJMP and passes over every other
   instruction, so the loop below keeps coming back to the first line of main while the stores
   leave RAM to the debugger. */

volatile unsigned char counter;

int main(void)
{
    for (;;) {
        counter = 1;
        counter = 2;
    }
}

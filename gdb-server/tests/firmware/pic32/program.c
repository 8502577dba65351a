/* The program the GDB server's PIC32 session loads into the simulated part (program flash at
   0x9d000000, RAM from 0xa0000000). The simulated core walks the words from 0x9d000000 to
   0x9d00001c over and over whatever they hold, so the loop below keeps coming back to the
   first line of main while the stores leave RAM to the debugger. */

volatile unsigned int counter;

int main(void)
{
    for (;;) {
        counter = 1;
        counter = 2;
    }
}

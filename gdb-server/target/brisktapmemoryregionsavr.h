#pragma once

// The regions of AVR targets in gdb's AVR address spaces: flash from 0, the data space (the
// registers, I/O and SRAM) from 0x800000, EEPROM from 0x810000. For the engine, flash lies at
// the MCU information's physical flash address (where the debug back end reads it; 0 in the
// flash image), the data space at its own addresses and EEPROM at the physical EEPROM address.
// MCU information that already gives a data or EEPROM address in gdb's space is taken as such.
// Hardware breakpoints take the byte offset in program memory, gdb's flash address; the debug
// unit compares the program counter, a word address in flash, so it holds a breakpoint only at
// an even address in flash.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsAvr : public BrisktapMemoryRegions
{
public:
    static constexpr uint32_t kDataSpace = 0x800000;
    static constexpr uint32_t kEepromSpace = 0x810000;

    explicit BrisktapMemoryRegionsAvr(HalvaneInterface *engine);

    // Software breakpoints: UPDI parts take the word's address where the debug unit reads
    // flash (the physical flash address), PDI parts the offset in program memory (their back
    // end adds the PDI flash space itself), the others have flash at 0 either way.
    uint32_t softwareBreakpointAddress(uint32_t address) const override;
    bool holdsHardwareBreakpoint(uint32_t address) const override;
    // debugWIRE and JTAG parts: their debug connection holds the part in debug mode, where the
    // programming interface cannot reach it; the debug back end writes the flash pages itself.
    bool writesFlashWhileDebugging() const override;

private:
    bool m_flashRelativeBreakpoints = false;
    bool m_writesFlashWhileDebugging = false;
};

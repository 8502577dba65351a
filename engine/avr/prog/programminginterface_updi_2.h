#pragma once

#include "avr/prog/programminginterface_updi.h"

// Programming over UPDI for the parts with 24-bit UPDI addresses and the second NVM controller
// generation (interface type 2): a command written to NVMCTRL.CTRLA stays set and makes the
// data-space writes that follow program the flash or EEPROM directly.
class BRISKTAP_CORE_EXPORT ProgrammingInterface_UPDI_2 : public ProgrammingInterface_UPDI
{
    Q_OBJECT
public:
    // Units of one write: words of flash or bytes of EEPROM.
    static constexpr uint32_t kPageUnits = 40;

    ProgrammingInterface_UPDI_2(QObject *parent, AvrMcuParameters *parameters);

    int writeFuses(MemoryBuffer *buffer) override;
    int writeMemory(MemoryBuffer *buffer, uint32_t eeprom) override;

private:
    // NVMCTRL.CTRLA = command, sent. Result: the store's status.
    int command(uint8_t value);
};

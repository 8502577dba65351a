#pragma once

#include "pic/prog/proginterfacecoreinstruction.h"

// PIC18 programming through core instructions, type 7: the bulk erase goes through the part's
// erase-control registers (0x3C0004 to 0x3C0006), block by block, then the boot block,
// configuration and data EEPROM, and ends with the user-ID row.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_1 : public ProgInterfaceCoreInstruction
{
    Q_OBJECT
public:
    using ProgInterfaceCoreInstruction::ProgInterfaceCoreInstruction;

    int bulkErase() override;
    // Writes `first` at 0x3C0004, `second` at 0x3C0005 and the start value at 0x3C0006.
    void eraseByControl(uint16_t first, uint16_t second);
};

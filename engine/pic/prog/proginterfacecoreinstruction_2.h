#pragma once

#include "pic/prog/proginterfacecoreinstruction.h"

// PIC18 programming through core instructions, type 6: parts whose configuration words live in
// the last row of program memory. Words take 3 ms to program, and the configuration is merged
// into that row (read, erase when not blank, write back) at the CONFIG section's start.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_2 : public ProgInterfaceCoreInstruction
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_2(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    int writeConfig(MemoryBuffer *buffer) override;
};

#pragma once

#include "pic/prog/proginterfacecoreinstruction_5.h"

// The PIC24E/dsPIC33E algorithm with the programming executive (type 9): the executive is
// written into executive memory by core instructions (two pages erased, then row by row through
// the write latches) and then erases (ERASEB), programs (PROGP blocks, PROGC configuration
// words), reads (READP, READC) and blank-checks (QBLANK) the part. The device ID is read by core
// instructions in a program-mode entry of its own.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_6 : public ProgInterfaceCoreInstruction_5
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_6(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    // ERASEB, the executive reloaded, the default configuration written: 0, or 60 when any of
    // them failed (the configuration is written whatever the erase answered).
    int bulkErase() override;
    // PROGC per configuration word: 59 at the first word the executive does not acknowledge.
    int writeConfig(MemoryBuffer *buffer) override;
    // Mode 0: the programming executive, loaded only when SCHECK finds none (103 when it still
    // does not answer afterwards); any other mode: the debug executive, always loaded.
    int loadExecutive(int mode) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;
};

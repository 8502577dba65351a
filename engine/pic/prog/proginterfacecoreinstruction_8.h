#pragma once

#include "pic/prog/proginterfacecoreinstruction_7.h"

// The PIC24E/dsPIC33E algorithm with the programming executive and double-word download
// (type 10): the executive is written two instructions at a time after its four pages are
// erased, the executive's frame words travel as 2-byte values, PROGP carries blocks of 64
// instructions, configuration words are written by read-modify-write of their flash row, and
// the erase-all runs by core instructions and reloads the executive itself (the target's mass
// erase therefore loads no executive before it).
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_8 : public ProgInterfaceCoreInstruction_7
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_8(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    // Entry, erase-all, the executive reloaded: the first status that failed.
    int bulkErase() override;
    // Read-modify-write of the configuration's flash row.
    int writeConfig(MemoryBuffer *buffer) override;
    int loadExecutive(int mode) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;

protected:
    uint8_t executiveWordWidth() const override { return 2; }
};

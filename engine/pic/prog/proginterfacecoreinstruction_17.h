#pragma once

#include "pic/prog/proginterfacecoreinstruction_14.h"

// The PIC24F algorithm of type 15: as type 13, with READP's length word not tested (its
// executive may fill it otherwise) and the reply converted by the callers; configuration areas
// are read with READP too.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_17 : public ProgInterfaceCoreInstruction_14
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_17(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    QByteArray readRange(uint32_t address, uint32_t length) override;
    // Appends the reply words after the header, unconverted; 56 when the reply does not pass.
    int readProgram(uint32_t address, uint32_t words, QByteArray &out) override;
    int blankCheckRange(uint32_t address, uint32_t words, bool &blank) override;
};

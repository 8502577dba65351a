#pragma once

#include "pic/prog/proginterfacecoreinstruction_13.h"

// The PIC24F algorithm of type 13: the flash controller of style A by core instructions for the
// erase, the executive download and the configuration words; program memory written (PROGP),
// read (READP, length word tested) and blank-checked through the programming executive, other
// areas read with READC. The device ID is read by core instructions in an entry of its own.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_14 : public ProgInterfaceCoreInstruction_13
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_14(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    // Mode 0: the programming executive, written only when the application ID differs, then
    // started; mode 1: the debug executive, always written, then program mode left.
    int loadExecutive(int mode) override;
    // Bulk erase by core instructions, then the executive loaded and started again; always 0.
    int bulkErase() override;
    // Stores the address the next PROGP sends.
    int setAddress(uint32_t address) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    // Nothing while the executive runs: core instructions would reach it as frame garbage.
    int prepareWrite() override;
    int writeBlock(const QList<uint16_t> &packed) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;
    int checkExecutive() override;
    QByteArray readConfigWords(uint32_t address, uint32_t words) override;
    int readProgram(uint32_t address, uint32_t words, QByteArray &out) override;
};

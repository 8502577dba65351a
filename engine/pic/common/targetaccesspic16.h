#pragma once

#include "pic/common/targetaccesspic8.h"

class ProgrammingInterfacePic16;

// The form of the PIC24 and dsPIC parts: the connection, entry and section roads of the
// PIC10/12/16/18 form, with the PIC24/dsPIC algorithm the MCU's "Programming Interface Type"
// names. The device ID is read through its table page and compared as on the other PICs. A debug
// connect that finds no executive has the algorithm load it (its debug-connect mode) and tries
// again.
//
// Before a read, verify, write or blank check (and before a mass erase, when the algorithm asks
// for it) the programming executive is made ready; when that fails the operation ends with its
// own status (read 56, verify 58 with the image unequal, write 59, blank check 62, mass erase
// 60) and nothing else is sent.
class BRISKTAP_CORE_EXPORT TargetAccessPIC16 : public TargetAccessPIC8
{
    Q_OBJECT
public:
    explicit TargetAccessPIC16(const QString &mcuName, QObject *parent = nullptr);

    int readChip(MemoryManager *image) override;
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    int writeChip(MemoryManager *image, uint8_t flag) override;
    int eraseChipMass() override;
    int checkChipBlank(bool *blank, uint8_t mode) override;

protected:
    int connectAfterExecutiveDownload() override;
    // By the algorithm's device-ID read, in a program-mode entry of its own where it needs one.
    int readDeviceIdSection(MemoryBuffer *buffer) override;

private:
    ProgrammingInterfacePic16 *pic16() const;
    // The programming executive loaded (mode 0): 0, or the interface's failure.
    int prepareExecutive();
};

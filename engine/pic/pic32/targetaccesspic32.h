#pragma once

#include "pic/common/targetaccesspic.h"
#include "target/flashalgo/flashsectorlayout.h"

#include <atomic>
#include <memory>

class EjtagAccess;
class ProgrammingInterfacePic32;
class TargetOptionsConnectionPic32;

// The form of the PIC32 parts: a protocol object on an EJTAG port ("Protocol": 4 four-wire, 5
// two-wire), one EjtagAccess shared by everything that talks to the part, and the programming
// algorithm the "Programming Type" option (0 without, 1 with the programming executive) and the
// MCU's "Programming Interface Type" name. The algorithm is rebuilt for every option hand-over
// and, at the next connect, after a "Programming Type" or "Protocol" change (which may arrive on
// another thread while a procedure runs).
//
// Reads, verifies, blank checks and sector erases ready the part first (the executive algorithm
// downloads its executive); a write enters EJTAG debug mode again before that. The sector erase
// erases the rows that hold the image's data (FlashSectorLayout::imageRuns over rows of "Erase
// Row Size" bytes), in program and boot flash, and stops at the first row that fails; an image
// written or verified after it (MemoryManager::heldSectorsOnly) covers those rows alone.
//
// A debug connection (connect mode 2) enters EJTAG debug mode (with the extra reset pulse unless
// the part has SSM set) and hands over to the PIC32 debug interface; a reset under the debugger
// enters it the same way. Memory reads on a debug connection go to the debugger.
class BRISKTAP_CORE_EXPORT TargetAccessPIC32 : public TargetAccessPIC
{
    Q_OBJECT
public:
    explicit TargetAccessPIC32(const QString &mcuName, QObject *parent = nullptr);
    ~TargetAccessPIC32() override;

    EjtagAccess *ejtagAccess() const { return m_ejtag.get(); }
    ProgrammingInterfacePic32 *pic32Interface() const;

    void setConnectionOptions(TargetOptionsConnection *options) override;
    int connectTarget(int connectMode, QVersionNumber firmwareVersion) override;
    int setClock() override;
    int disconnectTarget() override;
    int lockTargetInterface(bool lock) override;
    // Reads the EJTAG IDCODE: recognized when (IDCODE AND "Device ID Mask") = "MCU ID"; 0.
    int detectTarget(bool *recognized) override;
    int eraseChipBySector(MemoryManager *image) override;
    // On a debug connection: the debugger's read. On a programming connection: the part is brought into EJTAG debug mode afresh (a running
    // executive must not take the loop's words for commands), then read through the
    // debug-segment loop, whatever the memory kind.
    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int readChip(MemoryManager *image) override;
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    int writeChip(MemoryManager *image, uint8_t flag) override;
    int checkChipBlank(bool *blank, uint8_t mode) override;
    // On a PIC32MZ reached over four-wire EJTAG the debug bits always take the pattern for
    // running.
    uint8_t getDebugBitsValue(const PicDebugBits &bits, bool forDebug) const override;

protected:
    // After a sector erase, the rows of program and boot flash that hold the image's data.
    bool narrowedPieces(const MemoryManager &image, MemoryTypes type,
                        QList<MemoryBuffer> *pieces) const override;

private:
    void applyOptions();
    // The runs of whole rows that hold the image's data in the type's section.
    QList<FlashSectorLayout::ImageRun> rowRuns(const MemoryManager &image, MemoryTypes type) const;
    // The interface's prepare step; `failed` when there is none or it fails.
    int prepare(int failed);

    std::unique_ptr<EjtagAccess> m_ejtag;
    TargetOptionsConnectionPic32 *m_options = nullptr;
    std::atomic<bool> m_optionsChanged{false};
};

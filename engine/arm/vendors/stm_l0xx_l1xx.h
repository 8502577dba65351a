#pragma once

#include "arm/vendors/stm.h"

// STM32L0 and STM32L1 parts, whose flash the host writes and erases itself through the chip's
// flash interface registers: half pages (64 bytes on the L0, 128 on the L1), page erase, and
// the mass erase by a read-protection regression from level 1 to level 0 in the option bytes.
// Reading, verifying and the blank check stay those of the RAM algorithm family. Any error flag
// the flash interface raises fails the operation that raised it; the flags are cleared before
// each operation.
class BRISKTAP_CORE_EXPORT STM_L0XX_L1XX : public STM
{
    Q_OBJECT
public:
    // Flash interface bases and the programming unit (a half page) by "Prerequisite".
    static constexpr uint32_t kL0InterfaceBase = 0x40022000;
    static constexpr uint32_t kL1InterfaceBase = 0x40023C00;
    static constexpr int kL0Prerequisite = 1;
    static constexpr int kL1Prerequisite = 2;
    static constexpr uint32_t kL0Unit = 64;
    static constexpr uint32_t kL1Unit = 128;
    // Half pages written in one go before the status register is read: its error flags stay
    // set until cleared, and the interface holds the bus while a half page is programmed.
    static constexpr uint32_t kUnitsPerStatusRead = 8;
    // Option words: read protection, and the user options of the L1.
    static constexpr uint32_t kOptionReadProtection = 0x1FF80000;
    static constexpr uint32_t kOptionUser = 0x1FF80004;

    STM_L0XX_L1XX(const QString &mcuName, const QString &vendor);
    ~STM_L0XX_L1XX() override;

    int writeChip(MemoryManager *image, uint8_t flag) override;
    int eraseChipMass() override;
    int eraseChipBySector(MemoryManager *image) override;
    // The host erases the pages itself: no algorithm is loaded.
    int eraseRange(uint32_t start, uint32_t end) override;
    // Erases the page at `offset` from the flash base.
    int eraseSector(uint32_t offset) override;
    // The host writes and erases the flash itself. Only a CRC verify runs the pack's algorithm,
    // and without a usable one it is refused as every algorithm run is (69).
    QString flashAlgorithmProblem() const override;

private:
    uint32_t interfaceBase() const;
    int readRegister(uint32_t address, uint32_t &value);
    int writeRegister(uint32_t address, uint32_t value);
    int setBits(uint32_t address, uint32_t bits);
    int clearBits(uint32_t address, uint32_t bits);
    int clearErrors();
    int unlock(uint32_t lockBit, uint32_t keyRegister, uint32_t key1, uint32_t key2);
    int unlockProgramMemory();
    // Errors cleared, program memory unlocked and the PECR mode bits set: the start of an erase or
    // a write, done once for all its pages.
    int unlockInMode(uint32_t modeBits);
    int unlockOptionBytes();
    int reloadOptions();
    // Waits for BSY to clear; error flags are logged, cleared and added to `errors`.
    int wait(uint32_t &errors);
    int writeOptionWord(uint32_t address, uint8_t value, uint32_t &errors);
    int eraseSpan(uint32_t start, uint32_t length);
    // The pages at these offsets from the flash base, with one unlock for all; stops at the
    // first page that fails.
    int erasePages(const QList<uint32_t> &offsets);
    // The data as whole units, padded with 0x00 (the erased value) before a start that is not
    // on a unit and after a last shorter unit, written a run of units at a time with the
    // status read after each run.
    int programUnits(const QByteArray &data, uint32_t address, uint32_t unit);
    int limitOr(int status) const;
};

#pragma once

#include "target/targetaccessnotimplemented.h"
#include "riscv/target/riscvtargetdescription.h"

#include <QString>
#include <memory>

class ProgressUpdater;
class Qforgedap;
class RamAlgorithmInterface;
class RiscV_DebugModule;

// A RISC-V part behind the probe's RISC-V JTAG port: the engine's debug operations go to the
// debug module, the identity check reads the word the MCU information names, and write, erase,
// blank check, CRC verify and unlock run the part's RAM flash algorithm.
//
// Probe command errors (DapException) pass through to the engine, which guards its operations.
class BRISKTAP_CORE_EXPORT TargetAccessRISCV : public TargetAccessNotImplemented
{
    Q_OBJECT
public:
    // Reads the MCU record and the identity check from the loaded MCU information.
    explicit TargetAccessRISCV(const QString &mcuName, QObject *parent = nullptr);
    ~TargetAccessRISCV() override;

    int setCommunication(Communication *communication) override;

    // connectMode 2 connects under reset; any mode but 0 halts the hart.
    int connectTarget(int connectMode, QVersionNumber firmwareVersion) override;
    int setClock() override;
    int disconnectTarget() override;
    int lockTargetInterface(bool lock) override;
    void selectCore(uint8_t core) override;

    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind) override;
    int readCoreRegister(uint32_t reg, uint32_t *value) override;
    int readAllCoreRegisters(QList<uint32_t> &values) override;
    int writeCoreRegister(uint32_t reg, uint32_t value) override;
    int setBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type) override;
    int clearBreakpoint(uint32_t address, uint8_t type) override;
    // The trigger module keeps no list to clear: 1.
    int clearAllBreakpoints() override;
    int resetTarget(bool halt) override;
    int unlockTarget() override;
    int halt() override;
    int isHalted(bool *halted) override;
    int run() override;
    int step(uint8_t steps) override;
    // 0, the identifier untouched: RISC-V parts have no debug id of this kind.
    int getDebugId(uint16_t *id) override;
    void setPeripheralFreeze(bool freeze) override;
    int getSwoData(uint8_t *buffer, uint16_t *count) override;
    int enableSwo(uint32_t baudRate) override;

    // Every section of the image's memory map, read in sixteenths with the progress after each.
    int readChip(MemoryManager *image) override;
    // (word at the identity address & mask) == (value & mask); without a mask every part
    // passes, which is logged as a warning when the object is made.
    int detectTarget(bool *recognized) override;
    // verifyType 0: the algorithm's CRC; else the CODE buffer read back in sixteenths of the
    // CODE section and compared.
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    // Reports 100 at the end whatever the result.
    int writeChip(MemoryManager *image, uint8_t flag) override;
    int eraseChipMass() override;
    int eraseChipBySector(MemoryManager *image) override;
    int checkChipBlank(bool *blank, uint8_t mode) override;
    void setAlgorithmTimeLimits(const AlgorithmTimeLimits &limits) override;
    // Every programming operation runs the pack's RAM algorithm: here it is read and checked
    // against the part's RAM, as an operation checks it first.
    QString flashAlgorithmProblem() const override;

    RamAlgorithmInterface &algorithmRunner() { return *m_runner; }

    const RiscvTargetDescription &description() const { return m_description; }
    uint32_t identityAddress() const { return m_identityAddress; }
    uint32_t identityValue() const { return m_identityValue; }
    uint32_t identityMask() const { return m_identityMask; }

private:
    void readIdentityCheck();

    QString m_mcuName;
    std::unique_ptr<Qforgedap> m_channel;
    std::unique_ptr<RiscV_DebugModule> m_debugModule;
    RiscvTargetDescription m_description;
    RamAlgorithmInterface *m_runner; // a child object
    std::unique_ptr<ProgressUpdater> m_progress;
    uint32_t m_identityAddress = 0;
    uint32_t m_identityValue = 0;
    uint32_t m_identityMask = 0;
};

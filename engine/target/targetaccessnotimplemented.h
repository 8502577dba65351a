#pragma once

#include "target/targetaccess.h"

// A family whose target operations are not built yet: every operation answers 251 ("Operation has
// not been implemented."), which the engine reports as its own failure code, and the object
// keeps what it is handed so that the engine's set-up calls behave as for a built family.
class BRISKTAP_CORE_EXPORT TargetAccessNotImplemented : public TargetAccess
{
    Q_OBJECT
public:
    int setCommunication(Communication *communication) override;
    void setConnectionOptions(TargetOptionsConnection *options) override;
    void setMemorySelection(TargetMemorySelection *selection) override;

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
    int clearAllBreakpoints() override;
    int resetTarget(bool halt) override;
    int unlockTarget() override;
    int halt() override;
    int isHalted(bool *halted) override;
    int run() override;
    int step(uint8_t steps) override;
    int getDebugId(uint16_t *id) override;
    void setPeripheralFreeze(bool freeze) override;
    int getSwoData(uint8_t *buffer, uint16_t *count) override;
    int enableSwo(uint32_t baudRate) override;

    int readChip(MemoryManager *image) override;
    // Answers 251 and reports the part as not recognized.
    int detectTarget(bool *recognized) override;
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    int writeChip(MemoryManager *image, uint8_t flag) override;
    int eraseChipMass() override;
    int eraseChipBySector(MemoryManager *image) override;
    int checkChipBlank(bool *blank, uint8_t mode) override;

protected:
    explicit TargetAccessNotImplemented(QObject *parent = nullptr);

    Communication *m_communication = nullptr;
    TargetOptionsConnection *m_connectionOptions = nullptr;
    TargetMemorySelection *m_memorySelection = nullptr;
};

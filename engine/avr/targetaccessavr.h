#pragma once

#include "target/targetaccess.h"
#include "avr/prog/avrchipoperations.h"
#include "avr/avrmcuparameters.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class DebugInterfaceAvr;
class ProgrammingInterfaceAvr;
class ProgressUpdater;
class Qforgedap;
class TargetOptionsConnectionAvr;

// The target access object of the AVR parts. It owns a programming back end (chosen by the MCU's
// programming interface type and the "Protocol" option), a debug back end (by the interface type
// alone), the probe protocol object on the port the "Protocol" option names, and a progress
// counter forwarded to signalProgress. Programming is handed to the back end and to the chip
// operations; debug operations to the debug back end, which answers 251 while it is not built.
//
// A "Protocol" change may arrive on the thread that owns the options while a procedure runs on
// another: the change is only recorded, and the protocol object and back end are rebuilt by the
// next setCommunication, lockTargetInterface or connectTarget, which the engine calls with its
// device mutex held.
class BRISKTAP_CORE_EXPORT TargetAccessAVR : public TargetAccess
{
    Q_OBJECT
public:
    explicit TargetAccessAVR(const QString &mcuName, QObject *parent = nullptr);
    ~TargetAccessAVR() override;

    const QString &mcuName() const { return m_mcuName; }
    const AvrMcuParameters &parameters() const { return m_parameters; }
    // The programming back end now in use; null before the options arrive or when they are not
    // the AVR options.
    ProgrammingInterfaceAvr *programmingInterface() const { return m_programming; }

    int setCommunication(Communication *communication) override;
    void setConnectionOptions(TargetOptionsConnection *options) override;
    void setMemorySelection(TargetMemorySelection *selection) override;

    int connectTarget(int connectMode, QVersionNumber firmwareVersion) override;
    int setClock() override;
    int disconnectTarget() override;
    int lockTargetInterface(bool lock) override;
    void selectCore(uint8_t core) override;

    // Program memory (kind 2) at byte addresses and of any length on every back end.
    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind) override;
    int readCoreRegister(uint32_t reg, uint32_t *value) override;
    int readAllCoreRegisters(QList<uint32_t> &values) override;
    int writeCoreRegister(uint32_t reg, uint32_t value) override;
    // Type 0 a hardware, type 5 a software breakpoint; any other type fails with 1.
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
    int detectTarget(bool *recognized) override;
    // Always by reading back, whatever the verify type.
    int verifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    int writeChip(MemoryManager *image, uint8_t flag) override;
    int eraseChipMass() override;
    int eraseChipBySector(MemoryManager *image) override;
    int checkChipBlank(bool *blank, uint8_t mode) override;
    bool identifiedByDebugConnection() const override;

private:
    static constexpr int kNoProtocolChange = -1;

    // Records a "Protocol" change; other options change nothing here.
    void recordOptionChange(const QString &name);
    // Builds the protocol object and the back end for a recorded "Protocol" value.
    void applyProtocolChange();
    void rebuild(int protocol);
    int debugStatus(const std::function<int(DebugInterfaceAvr &)> &call);
    // A debug session still open when the target goes: its BREAKs leave program memory.
    void restoreSoftwareBreakpoints();
    // debugWIRE and JTAG: the back end takes program memory only a whole page at a time, and
    // debugWIRE counts it in words.
    bool programInWholePages() const;
    bool debugInProgrammingMode() const;
    uint32_t backEndProgramAddress(uint32_t byteAddress) const;
    int readProgramMemory(uint32_t address, uint8_t *buffer, uint32_t length, bool programWords);
    int writeProgramMemory(uint32_t address, const uint8_t *data, uint32_t length);

    QString m_mcuName;
    TargetOptionsConnectionAvr *m_options = nullptr;
    ProgrammingInterfaceAvr *m_programming = nullptr; // a QObject child of this target
    std::unique_ptr<DebugInterfaceAvr> m_debug;
    TargetMemorySelection *m_memorySelection = nullptr;
    ProgressUpdater *m_progress; // a QObject child of this target
    std::unique_ptr<Qforgedap> m_protocol;
    int m_port = 0; // the probe port of m_protocol, the "Protocol" value
    Communication *m_communication = nullptr;
    bool m_debugMode = false;
    bool m_debugSession = false; // connected for debugging and not disconnected since
    AvrMcuParameters m_parameters;
    std::unique_ptr<AvrChipOperations> m_chip;
    std::atomic<int> m_pendingProtocol{kNoProtocolChange};
};

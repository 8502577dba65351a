#pragma once

#include "avr/debug/avrregistermap.h"
#include "avr/debug/debuginterfaceavr.h"

#include <QByteArray>
#include <functional>
#include <memory>

struct AvrMcuParameters;
class UpdiAccess;

// On-chip debug of the UPDI parts (interface types 1 and 2) through the UPDI instruction layer:
// the debug unit's control and status registers (stop, run, stopped), its comparators and resume
// registers in the data space, memory through the pointer, and flash and EEPROM through the NVM
// controller of the part's generation (version 0 for the "ATtiny" and "ATmega" families, else
// version 2).
//
// Register 0 is the program counter as a byte address, register 1 the stack pointer; both span
// two cells. Memory access, stepping and breakpoints need a stopped core and answer 1 while it
// runs.
class BRISKTAP_CORE_EXPORT DebugInterfaceUpdi : public DebugInterfaceAvr
{
public:
    using Sleep = std::function<void(int ms)>;

    static constexpr uint32_t kComparator0 = 0x0F80;
    static constexpr uint32_t kComparator1 = 0x0F84;
    static constexpr uint32_t kResumeMode = 0x0F88;
    static constexpr uint32_t kOcdFlags = 0x0F89;
    static constexpr uint32_t kResumeWord = 0x0F90;
    static constexpr int kReadBurst = 167;
    static constexpr int kWriteBlock = 32;
    static constexpr int kVersion2WriteBlock = 40;
    static constexpr int kHaltPolls = 100;
    static constexpr int kNvmPolls = 100;
    static constexpr uint16_t kUnknownVersion = 0xFFFF;
    // The on-chip debug key, least significant byte first as it is sent. The published value
    // was not at hand: this is a placeholder, the same text as the simulated part's.
    static const QByteArray kOcdKey;

    explicit DebugInterfaceUpdi(AvrMcuParameters *parameters);
    ~DebugInterfaceUpdi() override;

    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind) override;
    int readCoreRegister(uint32_t regNo, uint32_t *value) override;
    int readAllCoreRegisters(QList<uint32_t> &values) override;
    int writeCoreRegister(uint32_t regNo, uint32_t value) override;
    int setHardwareBreakpoint(uint32_t address) override;
    int setSoftwareBreakpoint(uint32_t address) override;
    int clearHardwareBreakpoint(uint32_t address) override;
    int clearSoftwareBreakpoint(uint32_t address) override;
    int clearAllBreakpoints() override;
    int run() override;
    int step() override;
    int connectDebug() override;
    int resetStopped() override;
    int disconnectDebug() override;
    int halt() override;
    int isHalted(bool *halted) override;
    void setProtocol(TargetProtocol *protocol) override;
    uint16_t getDebugId() override { return m_ocdVersion; }

    QList<uint32_t> placedSoftwareBreakpoints() const override;
    void showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                        uint8_t kind) const override;

    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }
    const QList<AvrHardwareBreakpointSlot> &hardwareBreakpoints() const { return m_slots; }
    const QList<AvrSoftwareBreakpoint> &softwareBreakpoints() const
    {
        return m_softwareBreakpoints;
    }
    const AvrRegisterMap &registerMap() const { return m_registers; }

protected:
    // For the back ends built on this one: `widestCells`, the most register cells one of their
    // registers spans.
    DebugInterfaceUpdi(AvrMcuParameters *parameters, int widestCells);

    static QByteArray littleEndian(uint32_t value, int bytes);
    bool stopped();
    // One register from the target, and one to it, in the back end's own form.
    virtual int readRegister(const AvrRegisterEntry &entry, uint32_t &value);
    virtual int writeRegister(const AvrRegisterEntry &entry, uint32_t value);
    // Where a software breakpoint's requested address lies in the back end's program-memory
    // addressing (the records hold it so).
    virtual uint32_t softwareBreakpointOffset() const { return 0; }
    // The page operations a software breakpoint needs, at a page start of that addressing.
    virtual int readProgramPage(uint32_t page, QByteArray &bytes);
    virtual int eraseProgramPage(uint32_t page);
    virtual int writeProgramPage(uint32_t page, const QByteArray &bytes);

    // Reads `length` bytes through the pointer already set, in bursts of at most `burst`; a
    // short burst ends the read with 1.
    int readBursts(uint8_t *buffer, uint32_t length, uint32_t burst);
    int writeBlocks(const QByteArray &bytes, int block);
    int storeByte(uint32_t address, uint8_t value, uint8_t addressCode);
    // Polls the NVM status until the busy bits clear: 0, or 1 when they never did.
    int waitNvm(uint32_t statusAddress, uint8_t addressCode, uint8_t busyMask);
    // Takes every software breakpoint out of program memory; the ones that did not go back stay
    // listed.
    int removeSoftwareBreakpoints();

    AvrMcuParameters *m_parameters;
    TargetProtocol *m_protocol = nullptr;
    std::unique_ptr<UpdiAccess> m_updi;
    AvrRegisterMap m_registers;
    QList<AvrSoftwareBreakpoint> m_softwareBreakpoints;
    Sleep m_sleep;

private:
    bool nvmVersion0() const;
    uint32_t flashBase() const;
    int pageErase(uint32_t page);
    int pageWrite(uint32_t address, const QByteArray &bytes, uint8_t kind);
    int clearComparator(AvrHardwareBreakpointSlot &slot);
    int patchWord(uint32_t address, const std::function<uint16_t(uint16_t)> &patch);
    int removeSoftwareBreakpoint(int index);
    int resume(uint8_t mode);

    QList<AvrHardwareBreakpointSlot> m_slots;
    uint16_t m_ocdVersion = 0;
};

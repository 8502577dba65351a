#pragma once

#include "avr/debug/avrregistermap.h"
#include "avr/debug/avrsoftwarebreakpoints.h"
#include "avr/avrtransferbatch.h"
#include "avr/debug/debuginterfaceavr.h"

#include <QByteArray>
#include <functional>
#include <optional>

struct AvrMcuParameters;

// On-chip debug of the parts debugged over debugWIRE (interface type 4): debugWIRE command bytes
// and instruction words the stopped core executes, sent as single-byte extended-transfer units
// on probe port 11. One hardware breakpoint (the break register) and any number of software
// breakpoints (BREAK written into flash).
//
// Addresses: breakpoints take flash byte addresses; readMemory and writeMemory take, for
// program memory, a word address and a length in bytes, for the data space a data address, for
// EEPROM a byte address and for the register file the first register. Register 0 is the PC as a
// byte address; entries at addresses 32 and above live in the data space (the stack pointer is
// 16 bits there).
//
// The part's own state survives every debugger access: the PC (the register and memory
// transfers overwrite it on the part, so it is read first and set again before the core runs),
// r0..r31 (saved and written back around each memory access that uses them), SREG (kept across
// flash writes) and the break register (which every transfer uses as its end value, so it is
// sent again before a run that needs it).
class BRISKTAP_CORE_EXPORT DebugInterfaceDebugwire : public DebugInterfaceAvr
{
public:
    using Sleep = std::function<void(int ms)>;

    static constexpr uint8_t kDebugWirePort = 11;
    // Where the core stands while it executes SPM: inside the boot section of every part.
    static constexpr uint16_t kSpmWord = 0x1F80;
    static constexpr int kFlashChunk = 16;

    explicit DebugInterfaceDebugwire(AvrMcuParameters *parameters);
    ~DebugInterfaceDebugwire() override;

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
    uint16_t getDebugId() override { return 0; }
    // Byte addresses, as they were set.
    QList<uint32_t> placedSoftwareBreakpoints() const override;
    void showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                        uint8_t kind) const override;

    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }
    const QList<AvrHardwareBreakpointSlot> &hardwareBreakpoints() const { return m_slots; }
    const QList<AvrSoftwareBreakpoint> &softwareBreakpoints() const { return m_breakpoints.list(); }
    const AvrRegisterMap &registerMap() const { return m_registers; }

private:
    bool stopped();
    void bytes(std::initializer_list<uint8_t> values);
    void word(uint8_t command, uint32_t value);
    void reads(int count);
    void execute(uint16_t instruction);
    int pcWord(uint16_t *word);
    int readRegisterFile(int first, int count, QByteArray &out);
    void beginRegisterWrite(int first, int count);
    int writeRegisterFile(int first, const QByteArray &data);
    // Runs `access` with r0..r31 saved before and written back after.
    int keepingRegisters(const std::function<int()> &access);
    int readData(uint32_t address, uint8_t *out, uint32_t count);
    int writeData(uint32_t address, const uint8_t *data, uint32_t count);
    int readEeprom(uint32_t address, uint8_t *out, uint32_t count);
    int writeEeprom(uint32_t address, const uint8_t *data, uint32_t count);
    int readFlash(uint32_t wordAddress, uint8_t *out, uint32_t length);
    int writeFlashPage(uint32_t wordAddress, const uint8_t *data);
    int readRegister(const AvrRegisterEntry &entry, uint32_t &value);
    int writeRegister(const AvrRegisterEntry &entry, uint32_t value);
    int patchWord(uint32_t word, const std::function<uint16_t(uint16_t)> &patch);
    int clearInstructionRegister();
    int resume(bool step);
    void forgetState();

    AvrMcuParameters *m_parameters;
    TargetProtocol *m_protocol = nullptr;
    AvrTransferBatch m_batch;
    AvrRegisterMap m_registers;
    AvrSoftwareBreakpoints m_breakpoints;
    QList<AvrHardwareBreakpointSlot> m_slots;
    // The stopped core's PC (word address) as read before the transfers overwrote it, or as
    // written by the debugger; sent again when the core runs.
    std::optional<uint16_t> m_pc;
    Sleep m_sleep;
};

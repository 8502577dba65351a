#pragma once

#include "avr/debug/avrregistermap.h"
#include "avr/debug/avrsoftwarebreakpoints.h"
#include "avr/avrtransferbatch.h"
#include "avr/debug/debuginterfaceavr.h"

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <optional>

struct AvrMcuParameters;

// On-chip debug of the parts with a JTAG port (interface type 5) through the probe's JTAG engine
// on port 9: the on-chip debug unit's registers (instruction 0xB), instruction words the stopped
// core executes (0xA), stop (0x8) and run or single step (0x9). I/O registers, SRAM, EEPROM and
// flash are reached by executed instructions, with OCDR carrying bytes out; a data-memory range
// is read in one batch of transfers, not in a few exchanges a byte. Two hardware breakpoints
// (OCD comparators 0 and 1) and any number of software breakpoints.
//
// Register numbers: 0 the PC (a byte address, debug offset bits cleared), 1 SP, 2 SREG, others
// the register file at their entry's address. Program memory addresses are byte addresses.
//
// The program's registers survive every debugger access: the working registers an access
// overwrites (r0, r1, r14, r16-r20, r28-r31) are read into the cache first and written back
// before the core runs; SREG and SPMCSR are kept across flash writes. Waits are bounded by
// 1000 ms and end with 254 when the limit passes.
class BRISKTAP_CORE_EXPORT DebugInterfaceJtag : public DebugInterfaceAvr
{
public:
    using Sleep = std::function<void(int ms)>;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr uint8_t kJtagPort = 9;
    static constexpr qint64 kWaitLimitMs = 1000;

    explicit DebugInterfaceJtag(AvrMcuParameters *parameters);
    ~DebugInterfaceJtag() override;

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

    // The probe's JTAG clock is a fifth of the target clock; sent by connectDebug.
    void setClock(uint32_t hertz) { m_clock = hertz / 5; }
    uint32_t clock() const { return m_clock; }

    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }
    void setClockSource(Clock clock) { m_now = std::move(clock); }
    const QList<AvrHardwareBreakpointSlot> &hardwareBreakpoints() const { return m_slots; }
    const QList<AvrSoftwareBreakpoint> &softwareBreakpoints() const { return m_breakpoints.list(); }
    const AvrRegisterMap &registerMap() const { return m_registers; }

private:
    // OcdExecution: the OCD register access's length with f = 1, under which 0xA executes the
    // instruction in the data register's upper 16 bits, so that instructions and register
    // accesses go in one batch.
    enum class Configuration { None, Ocd, OcdExecution, Instruction, Word, Other };

    // Drives AVR_RESET on or off.
    int avrReset(bool on);

    bool stopped();
    void configure(Configuration which, uint8_t dataLength, uint8_t e, uint8_t f);
    void ocdConfiguration();
    int send(QByteArray *answers = nullptr) { return m_batch.send(answers); }
    int readOcd(uint32_t reg, uint32_t *value);
    void writeOcd(uint32_t reg, uint32_t data);
    int updateOcd(uint32_t reg, const std::function<uint32_t(uint32_t)> &change);
    int execute(uint16_t instruction);
    int executeAll(std::initializer_list<uint16_t> instructions);
    int waitStatus(const std::function<bool(uint32_t)> &done, bool restart = true);
    int readOcdr(uint8_t *value, bool restart = true);
    int statusBit15(bool set);
    int ioRead(uint8_t address, uint8_t *value);
    int ioWrite(uint8_t address, uint8_t value);
    int readFlash(uint32_t address, uint8_t *out, uint32_t length);
    int readData(uint32_t address, uint8_t *out, uint32_t count);
    int writeData(uint32_t address, const uint8_t *data, uint32_t count);
    int readEeprom(uint32_t address, uint8_t *into, uint32_t count);
    int writeEeprom(uint32_t address, const uint8_t *data, uint32_t count);
    int keepingEepromRegisters(const std::function<int()> &access);
    int readRegisterFile(uint32_t index, uint8_t *out, uint32_t count);
    int writeRegisterFile(uint32_t index, const uint8_t *data, uint32_t count);
    int jumpToSpmPage();
    int spm(uint8_t command, bool pause);
    int keepForSpm(uint8_t *r16, uint8_t *sreg);
    int restoreAfterSpm(uint8_t r16, uint8_t sreg);
    int pageErase(uint32_t page);
    int pageWrite(uint32_t page, const uint8_t *data);
    int patchWord(uint32_t address, const std::function<uint16_t(uint16_t)> &patch);
    int readRegister(const AvrRegisterEntry &entry, uint32_t &value);
    int writeRegister(const AvrRegisterEntry &entry, uint32_t value);
    // The working registers an access is about to overwrite: cached first, written back later.
    int clobber(uint32_t mask);
    int writeBack();
    int leaveSoftwareBreakpoint(uint16_t saved);
    int resume(bool step);
    int afterRun();
    int refill();
    int releaseComparator(AvrHardwareBreakpointSlot &slot);

    AvrMcuParameters *m_parameters;
    TargetProtocol *m_protocol = nullptr;
    AvrTransferBatch m_batch;
    AvrRegisterMap m_registers;
    AvrSoftwareBreakpoints m_breakpoints;
    QList<AvrHardwareBreakpointSlot> m_slots;
    uint32_t m_clock = 0;
    Configuration m_configuration = Configuration::None;
    // r0..r31 overwritten on the part since the core stopped (bit n: rn).
    uint32_t m_clobbered = 0;
    Sleep m_sleep;
    Clock m_now;
    qint64 m_started = 0;
};

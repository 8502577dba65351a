#pragma once

#include "avr/debug/debuginterfaceupdi.h"

// One comparator of the PDI debug unit.
struct PdiHardwareBreakpointSlot
{
    uint32_t inUse = 0;
    uint32_t address = 0; // the breakpoint's byte address as requested
    uint32_t index = 0;
};

// On-chip debug of the ATxmega parts (interface type 3) through the PDI instruction layer: the
// debug unit's control and status registers (run, stop, stopped, reset), its registers at the
// bottom of the PDI address space (program counter, resume control and word, register-file
// read, two comparators on word addresses), memory through the pointer, and flash and EEPROM
// through the NVM controller in the data space.
//
// Addresses: program memory from "Flash Physical Address" appears at 0x800000 of the PDI space,
// EEPROM at 0x8C0000, the data space at 0x01000000. Register 0 is the program counter as a byte
// address, register 1 the stack pointer, registers 2-34 SREG and r0..r31 through the
// register-file read, which the debug unit offers for reading only. Memory access, stepping and
// breakpoints need a stopped core and answer 1 while it runs.
class BRISKTAP_CORE_EXPORT DebugInterfacePdi : public DebugInterfaceUpdi
{
public:
    static constexpr uint32_t kFlashSpace = 0x800000;
    static constexpr uint32_t kEepromSpace = 0x8C0000;
    static constexpr uint32_t kDataSpace = 0x01000000;
    static constexpr uint32_t kNextProgramCounter = 0x00;
    static constexpr uint32_t kProgramCounter = 0x04;
    static constexpr uint32_t kResumeWord = 0x08;
    static constexpr uint32_t kResumeControl = 0x0A;
    static constexpr uint32_t kRegisterResult = 0x0C;
    static constexpr uint32_t kComparator0 = 0x20;
    static constexpr uint32_t kComparatorControl = 0x28;
    static constexpr uint32_t kComparatorCommit = 0x48;
    static constexpr int kReadBurst = 161;
    static constexpr int kWriteBlock = 32;
    static constexpr uint32_t kFlashChunk = 256;
    static constexpr uint32_t kEepromChunk = 32;
    // The on-chip debug key, least significant byte first as it is sent. The published value
    // was not at hand: this is a placeholder, the same text as the simulated part's.
    static const QByteArray kOcdKey;

    explicit DebugInterfacePdi(AvrMcuParameters *parameters);

    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    void showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                        uint8_t kind) const override;
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind) override;
    int setHardwareBreakpoint(uint32_t address) override;
    int clearHardwareBreakpoint(uint32_t address) override;
    int clearAllBreakpoints() override;
    int run() override;
    int step() override;
    int connectDebug() override;
    int resetStopped() override;
    int halt() override;
    int isHalted(bool *halted) override;
    void setProtocol(TargetProtocol *protocol) override;

    const QList<PdiHardwareBreakpointSlot> &pdiBreakpoints() const { return m_pdiSlots; }
    uint32_t programCounterWord() const { return m_programCounterWord; }

protected:
    int readRegister(const AvrRegisterEntry &entry, uint32_t &value) override;
    int writeRegister(const AvrRegisterEntry &entry, uint32_t value) override;
    uint32_t softwareBreakpointOffset() const override { return kFlashSpace; }
    int readProgramPage(uint32_t page, QByteArray &bytes) override;
    int eraseProgramPage(uint32_t page) override;
    int writeProgramPage(uint32_t page, const QByteArray &bytes) override;

private:
    enum class Region { Flash, Eeprom, Plain };

    // Resets the part, reading up to `resetPolls` times whether it is held, and stops the core
    // as the reset is released.
    int resetAndStop(int resetPolls);

    // Where a read of that kind lies in the PDI space, and the NVM command that reads it there.
    uint32_t spaceAddress(uint32_t address, uint8_t kind, uint8_t *command) const;
    // Reads PDI-space bytes with the NVM command that lets them be read.
    int readSpace(uint32_t pdiAddress, uint8_t command, uint8_t *buffer, uint32_t length);
    int pageWrite(uint32_t pdiAddress, const QByteArray &bytes, Region region);
    int pageErase(uint32_t page);
    int storeLong(uint32_t address, uint32_t value, bool execute);
    int readRawProgramCounter();
    int readRegisterFile(uint32_t address, uint32_t &value);
    int updateComparators();
    // Feeds the word a BREAK of ours replaced at the PC to the resume; true when there is one.
    bool stepOverBreakpoint();
    uint32_t programCounterAddress() const;

    QList<PdiHardwareBreakpointSlot> m_pdiSlots;
    uint8_t m_usedComparators = 0;
    uint32_t m_programCounterWord = 0;
};

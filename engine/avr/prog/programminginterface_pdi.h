#pragma once

#include "avr/prog/programminginterfaceavr.h"

#include <QByteArray>
#include <QList>
#include <memory>

class UpdiAccess;

// Programming of ATxmega parts (interface type 3) over the two-wire PDI: the UPDI instruction
// layer without acknowledges, with 32-bit addresses into the PDI address space. Flash, EEPROM and
// fuses go through the NVM controller: a command in its CMD register, data streamed through the
// PDI pointer, and a page write started by a command and a dummy store.
class BRISKTAP_CORE_EXPORT ProgrammingInterface_PDI : public ProgrammingInterfaceAvr
{
    Q_OBJECT
public:
    static constexpr uint32_t kFlashBase = 0x800000;
    static constexpr uint32_t kEepromBase = 0x8C0000;
    static constexpr uint32_t kFuseBase = 0x8F0020;
    // The device ID registers (data space 0x0090) in the PDI address space. The DEVICE ID
    // section's own address is where the signature lies in an image, not in the part.
    static constexpr uint32_t kSignatureBase = 0x01000090;
    static constexpr int kReadBurst = 161;
    static constexpr int kReadBlock = 32768;
    static constexpr int kResetFailed = 254;
    static constexpr int kExitSettleMs = 50;
    // The NVM key of the PDI documentation, 0x1289AB45CDD888FF, least significant byte first.
    static const QByteArray kNvmKey;

    ProgrammingInterface_PDI(QObject *parent, AvrMcuParameters *parameters);
    ~ProgrammingInterface_PDI() override;

    void configureProtocol() override;
    int enterProgrammingMode(int protocol, int programmingType) override;
    int exitProgrammingMode() override;
    void setProtocol(TargetProtocol *protocol) override;
    int setClock(uint32_t hertz) override;
    void applyClock() override { }
    int readFlash(MemoryBuffer *buffer) override;
    int readEeprom(MemoryBuffer *buffer) override;
    int readFuses(MemoryBuffer *buffer) override;
    int readSignature(MemoryBuffer *buffer) override;
    int eraseChip() override;
    int writeFuses(MemoryBuffer *buffer) override;
    int writeFlash(MemoryBuffer *buffer) override;
    int writeEeprom(MemoryBuffer *buffer) override;
    int resetTarget() override;

    int enableNvm();
    bool waitNvmReady(uint32_t tries);
    int writePages(MemoryBuffer *buffer, uint32_t eeprom);
    // Up to `length` bytes; fewer when a burst comes back short.
    QByteArray readNvm(uint32_t address, uint32_t length, uint8_t readCommand);

    UpdiAccess *updi() const { return m_updi.get(); }

private:
    int storeByte(uint32_t address, uint8_t value, bool execute = true);
    int setPointer(uint32_t address, bool execute);

    std::unique_ptr<UpdiAccess> m_updi;
};

#pragma once

#include "avr/prog/programminginterfaceavr.h"

#include <QByteArray>
#include <memory>

class UpdiAccess;

// Programming over UPDI for the parts with 16-bit UPDI addresses and the first NVM controller
// generation (interface type 1). Memory is reached through the UPDI data space: the NVM
// controller's registers are written with STS, data streams through the pointer with ST, reads
// come in LD bursts, and the access and system interface (keys, reset, status) through the
// control registers.
class BRISKTAP_CORE_EXPORT ProgrammingInterface_UPDI : public ProgrammingInterfaceAvr
{
    Q_OBJECT
public:
    static constexpr uint32_t kDefaultClock = 100000;
    // The one clock at which every acknowledge needs a wait before the next request.
    static constexpr uint32_t kSlowAcknowledgeClock = 270000;
    static constexpr uint8_t kSlowAcknowledgeWait = 4;
    static constexpr int kReadBurst = 167;
    static constexpr int kReadBlock = 32768;
    static constexpr int kExitSettleMs = 50;

    // The keys of the UPDI documentation, least significant byte first as they are sent: the
    // published texts "NVMProg " and "NVMErase" go out last character first.
    static const QByteArray kNvmProgrammingKey;
    static const QByteArray kChipEraseKey;

    ProgrammingInterface_UPDI(QObject *parent, AvrMcuParameters *parameters);
    // Where a type-1 part maps its flash into the data space, by its family name.
    static uint32_t flashBaseFor(const AvrMcuParameters &parameters);
    ~ProgrammingInterface_UPDI() override;

    void configureProtocol() override;
    int enterProgrammingMode(int protocol, int programmingType) override;
    int exitProgrammingMode() override;
    void setProtocol(TargetProtocol *protocol) override;
    int setClock(uint32_t hertz) override;
    void applyClock() override;
    int readFlash(MemoryBuffer *buffer) override;
    int readEeprom(MemoryBuffer *buffer) override;
    int readFuses(MemoryBuffer *buffer) override;
    int readSignature(MemoryBuffer *buffer) override;
    int eraseChip() override;
    int writeFuses(MemoryBuffer *buffer) override;
    int writeFlash(MemoryBuffer *buffer) override;
    int writeEeprom(MemoryBuffer *buffer) override;
    int resetTarget() override;

    virtual int writeMemory(MemoryBuffer *buffer, uint32_t eeprom);
    // Up to `length` bytes from `address`; fewer when a pointer store or a burst fails.
    virtual QByteArray readMemory(uint32_t address, uint32_t length);

    uint32_t flashBase() const { return m_flashBase; }
    uint32_t eepromBase() const { return m_eepromBase; }
    uint32_t fuseBase() const { return m_fuseBase; }
    uint32_t signatureBase() const { return m_signatureBase; }
    uint8_t addressCode() const { return m_addressCode; }
    UpdiAccess *updi() const { return m_updi.get(); }

protected:
    int enterNvmProgramming();
    bool waitNvmReady(uint32_t tries);
    // Polls a control register up to `tries` times until (value & mask) == expected; a read
    // that brings no answer never matches.
    bool pollControl(uint8_t reg, uint8_t mask, uint8_t expected, int tries);
    int storeByte(uint32_t address, uint8_t value);

    uint32_t m_flashBase;
    uint32_t m_eepromBase = 0x1400;
    uint32_t m_fuseBase = 0x1280;
    // The signature row in data space, on both NVM controller generations. The DEVICE ID
    // section's own address is where the signature lies in an image, not in the part.
    uint32_t m_signatureBase = 0x1100;
    uint8_t m_addressCode = 4;
    uint32_t m_clock = kDefaultClock;
    std::unique_ptr<UpdiAccess> m_updi;
};

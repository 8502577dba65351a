#pragma once

#include "avr/prog/programminginterfaceavr.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <functional>

class ProtocolTransfer1;

// Programming of JTAG-capable AVR parts through the published AVR JTAG programming interface:
// the AVR_RESET, PROG_ENABLE and PROG_COMMANDS instructions and the 15-bit programming command
// words, shifted by the probe's JTAG port as extended-transfer requests (12: instruction then
// data register, 4: data register, 6: data register with capture) and, for page data, as block
// transfers of command words. A poll is complete when bit 9 of its 16-bit capture is set; a part
// that never sets it fails the operation with 254.
class BRISKTAP_CORE_EXPORT ProgrammingInterface_JTAG : public ProgrammingInterfaceAvr
{
    Q_OBJECT
public:
    static constexpr int kJtagPort = 9;
    static constexpr int kMaxPolls = 1001;
    static constexpr int kMaxFuses = 3;
    static constexpr int kExitSettleMs = 50;

    ProgrammingInterface_JTAG(QObject *parent, AvrMcuParameters *parameters);
    ~ProgrammingInterface_JTAG() override;

    void configureProtocol() override;
    int enterProgrammingMode(int protocol, int programmingType) override;
    int exitProgrammingMode() override;
    void setProtocol(TargetProtocol *protocol) override { m_protocol = protocol; }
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

    // One page of flash (word pairs) or EEPROM (bytes) from a byte address, as one block.
    virtual int writeMemory(const QByteArray &page, uint32_t byteAddress, int eeprom);
    // Flash from a byte address, page by page.
    virtual QByteArray readMemory(uint32_t byteAddress, uint32_t length);

    // Replaces the 10 µs pause between polls (tests count instead).
    void setPollPause(std::function<void()> pause) { m_pollPause = std::move(pause); }

private:
    // Shifter set for an instruction whose data register has `length` bits.
    void configureFor(uint8_t length);
    int send(const QSharedPointer<ProtocolTransfer1> &transfer);
    // Polls with `word` until bit 9 of the capture is set; every status is OR'ed into `status`.
    void poll(uint16_t word, int &status);
    int writePages(MemoryBuffer *buffer, bool eeprom);
    int readFlashBytes(uint32_t byteAddress, uint32_t length, QByteArray &out);

    std::function<void()> m_pollPause;
};

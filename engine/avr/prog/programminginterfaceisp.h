#pragma once

#include "avr/prog/programminginterfaceavr.h"

#include <QByteArray>
#include <QSharedPointer>

class ProtocolTransfer1;

// Programming of AVR parts over the serial programming interface (ISP): four-byte instructions
// clocked over the probe's ISP port while the part is held in reset, one extended-transfer unit
// each (request 12 sends, 14 sends and answers the four bytes the part shifted out; request 29
// makes the probe wait). A part in debugWIRE mode is first taken out of it on the debugWIRE port;
// a changed debug fuse takes effect through a power cycle of the probe's target supply.
class BRISKTAP_CORE_EXPORT ProgrammingInterfaceISP : public ProgrammingInterfaceAvr
{
    Q_OBJECT
public:
    static constexpr int kDebugWirePort = 11;
    static constexpr int kMaxFuses = 3;
    // The probe's target supply among the power module's outputs.
    static constexpr uint8_t kTargetSupply = 13;

    ProgrammingInterfaceISP(QObject *parent, AvrMcuParameters *parameters);
    ~ProgrammingInterfaceISP() override;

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
    int powerCycleTarget() override;

private:
    // Sends a transfer and appends answer byte 2 of each answer to `out` when given.
    int send(const QSharedPointer<ProtocolTransfer1> &transfer, QByteArray *out = nullptr);
    // Programming enable on the open port. Result: the send's status; echoed says whether
    // answer byte 1 came back as 0x53.
    int programmingEnable(bool *echoed);
    int leaveDebugWire(int protocol, bool *echoed);
    // Program memory (step 2, word addresses) or EEPROM (byte addresses) from `address`.
    int readMemory(uint32_t address, uint32_t length, bool flash, QByteArray &out);
};

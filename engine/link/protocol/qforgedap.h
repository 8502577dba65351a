#pragma once

#include "link/protocol/targetprotocol.h"

// The command channel of the PIC, AVR and RISC-V families: the channel with the direct commands
// of the probe's own extension set (reset line, pins, pin sequences).
class BRISKTAP_CORE_EXPORT Qforgedap : public TargetProtocol
{
    Q_OBJECT
public:
    explicit Qforgedap(uint32_t port, QObject *parent = nullptr);

    // Drives the target's reset line. Result: the exchange's status.
    int resetTarget(uint8_t level);
    // Reads the pins: a = bit 1, b = bit 0 of the pin byte, c = the extra byte. Result: the
    // exchange's status; the outputs change only on success.
    int readPins(uint8_t &a, uint8_t &b, uint8_t &c);
    int writePins(uint8_t a, uint8_t b, uint8_t c, uint32_t d);
    // Bit sequences on the port's lines, given as byte pairs (the count byte is pairs, not
    // bytes). Raise DapException when the probe refuses them or does not answer.
    int swjSequence(const QByteArray &pairs);
    int icspSequence(const QByteArray &pairs);

private:
    int sequence(uint8_t id, const QByteArray &pairs);
};

#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QSharedPointer>
#include <cstdint>

class ProtocolTransfer1;
class TargetProtocol;

// Extended-transfer units collected for one exchange with the probe: the debugWIRE and AVR JTAG
// debug back ends add units until they need an answer or a step must be on the wire, then send
// the batch and take the answers (`width` bytes per unit that returns data, in unit order).
class BRISKTAP_CORE_EXPORT AvrTransferBatch
{
public:
    explicit AvrTransferBatch(uint8_t width);

    void setProtocol(TargetProtocol *protocol) { m_protocol = protocol; }
    void add(uint8_t request, uint8_t argument, uint32_t value);
    bool isEmpty() const { return m_units == 0; }
    // Sends what was added (the status of the exchange) and starts a new batch. Without a
    // protocol object nothing is sent and the status is 1.
    int send(QByteArray *answers = nullptr);

private:
    TargetProtocol *m_protocol = nullptr;
    uint8_t m_width;
    QSharedPointer<ProtocolTransfer1> m_transfer;
    int m_units = 0;
};

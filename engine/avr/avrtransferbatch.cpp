/*
 * Gathers transfer units in a pending request and sends them to the probe as one exchange.
 */
#include "avr/avrtransferbatch.h"

#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"

AvrTransferBatch::AvrTransferBatch(uint8_t width)
    : m_width(width)
    , m_transfer(makeProtocolTransfer1(0, width))
{ }

void AvrTransferBatch::add(uint8_t request, uint8_t argument, uint32_t value)
{
    m_transfer->addRequest(request, argument, value);
    ++m_units;
}

int AvrTransferBatch::send(QByteArray *answers)
{
    // The pending request is replaced before anything can fail, so the batch is empty after each
    // send(), whatever its status. The local pointer keeps the old request alive until its answers
    // are taken.
    const QSharedPointer<ProtocolTransfer1> transfer = m_transfer;
    m_transfer = makeProtocolTransfer1(0, m_width);
    m_units = 0;
    if (answers)
        answers->clear();
    if (!m_protocol)
        return 1;
    const int status = m_protocol->enqueue(transfer, true);
    if (answers)
        *answers = transfer->getResponse();
    return status;
}

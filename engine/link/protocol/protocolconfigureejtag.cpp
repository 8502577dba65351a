/*
 * Supplies the single byte that serialize appends to the EJTAG configure request.
 */
#include "link/protocol/protocolconfigureejtag.h"

ProtocolConfigureEjtag::ProtocolConfigureEjtag(uint8_t instructionLength, uint8_t dataLength,
                                               uint16_t parameter1, uint16_t parameter2, uint8_t e,
                                               uint8_t f)
    : ProtocolConfigure(instructionLength, dataLength, parameter1, parameter2)
    , m_e(e)
    , m_f(f)
{ }

QByteArray ProtocolConfigureEjtag::getExtraBytes(const QVersionNumber &firmware) const
{
    Q_UNUSED(firmware);
    // The sum is an int and the cast keeps its low byte: 200 + 100 is sent as 44.
    return bytes({static_cast<uint8_t>(m_e + m_f)});
}

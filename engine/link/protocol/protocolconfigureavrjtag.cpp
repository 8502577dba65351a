/*
 * Supplies the last two bytes of the AVR JTAG configure request, m_e before m_f, which serialize
 * in the base class appends after the shared fields for any firmware version.
 */
#include "link/protocol/protocolconfigureavrjtag.h"

ProtocolConfigureAvrJtag::ProtocolConfigureAvrJtag(uint8_t instructionLength, uint8_t dataLength,
                                                   uint16_t parameter1, uint16_t parameter2,
                                                   uint8_t e, uint8_t f)
    : ProtocolConfigure(instructionLength, dataLength, parameter1, parameter2)
    , m_e(e)
    , m_f(f)
{ }

QByteArray ProtocolConfigureAvrJtag::getExtraBytes(const QVersionNumber &firmware) const
{
    Q_UNUSED(firmware);
    return bytes({m_e, m_f});
}

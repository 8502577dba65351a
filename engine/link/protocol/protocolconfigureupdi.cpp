/*
 * Supplies the seven bytes that end the UPDI configure request, three single bytes and a 32-bit
 * value, the same for any firmware version.
 */
#include "link/protocol/protocolconfigureupdi.h"

ProtocolConfigureUpdi::ProtocolConfigureUpdi(uint8_t instructionLength, uint8_t dataLength,
                                             uint16_t parameter1, uint16_t parameter2, uint8_t e,
                                             uint8_t f, uint8_t g, uint32_t h)
    : ProtocolConfigure(instructionLength, dataLength, parameter1, parameter2)
    , m_e(e)
    , m_f(f)
    , m_g(g)
    , m_h(h)
{ }

QByteArray ProtocolConfigureUpdi::getExtraBytes(const QVersionNumber &firmware) const
{
    // An m_h of 0x11223344 goes out as 44 33 22 11 after the three single bytes.
    Q_UNUSED(firmware);
    // h travels little endian.
    return bytes({m_e, m_f, m_g, static_cast<uint8_t>(m_h), static_cast<uint8_t>(m_h >> 8),
                  static_cast<uint8_t>(m_h >> 16), static_cast<uint8_t>(m_h >> 24)});
}

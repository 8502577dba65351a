/*
 * Supplies the one or two bytes that end the ICSP configure request, depending on the firmware
 * version.
 */
#include "link/protocol/protocolconfigureicsp.h"

ProtocolConfigureIcsp::ProtocolConfigureIcsp(uint8_t instructionLength, uint8_t dataLength,
                                             uint16_t parameter1, uint16_t parameter2, uint8_t e,
                                             uint8_t f)
    : ProtocolConfigure(instructionLength, dataLength, parameter1, parameter2)
    , m_e(e)
    , m_f(f)
{ }

QByteArray ProtocolConfigureIcsp::getExtraBytes(const QVersionNumber &firmware) const
{
    QByteArray extras(1, static_cast<char>(m_e));
    // The same limit as for the parameters in serialize, so both appear together, from 1.3.1 for
    // example.
    if (firmware > parametersAbove())
        extras.append(static_cast<char>(m_f));
    return extras;
}

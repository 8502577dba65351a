/*
 * Extends the shared configure request with two bytes fixed at construction, which the base class
 * fetches through the virtual getExtraBytes while serialising.
 */
#pragma once

#include "link/protocol/protocolconfigure.h"

// The AVR JTAG shift engine: two extra bytes.
class BRISKTAP_CORE_EXPORT ProtocolConfigureAvrJtag : public ProtocolConfigure
{
public:
    ProtocolConfigureAvrJtag(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                             uint16_t parameter2, uint8_t e, uint8_t f);

    QByteArray getExtraBytes(const QVersionNumber &firmware) const override;

private:
    uint8_t m_e;
    uint8_t m_f;
};

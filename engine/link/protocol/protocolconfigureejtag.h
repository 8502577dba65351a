#pragma once

#include "link/protocol/protocolconfigure.h"

// The EJTAG shift engine: one extra byte, the sum of its two values (modulo 256).
class BRISKTAP_CORE_EXPORT ProtocolConfigureEjtag : public ProtocolConfigure
{
public:
    ProtocolConfigureEjtag(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                           uint16_t parameter2, uint8_t e, uint8_t f);

    QByteArray getExtraBytes(const QVersionNumber &firmware) const override;

    // Replaces the first of the two values.
    void setValue(uint8_t e) { m_e = e; }

private:
    uint8_t m_e;
    uint8_t m_f;
};

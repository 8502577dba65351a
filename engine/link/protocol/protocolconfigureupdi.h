#pragma once

#include "link/protocol/protocolconfigure.h"

// The UPDI shift engine: three extra bytes and a u32.
class BRISKTAP_CORE_EXPORT ProtocolConfigureUpdi : public ProtocolConfigure
{
public:
    ProtocolConfigureUpdi(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                          uint16_t parameter2, uint8_t e, uint8_t f, uint8_t g, uint32_t h);

    QByteArray getExtraBytes(const QVersionNumber &firmware) const override;

private:
    uint8_t m_e;
    uint8_t m_f;
    uint8_t m_g;
    uint32_t m_h;
};

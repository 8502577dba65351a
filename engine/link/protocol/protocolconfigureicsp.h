#pragma once

#include "link/protocol/protocolconfigure.h"

// The ICSP shift engine: its first extra byte always, the second only above firmware 1.3.0.
class BRISKTAP_CORE_EXPORT ProtocolConfigureIcsp : public ProtocolConfigure
{
public:
    ProtocolConfigureIcsp(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                          uint16_t parameter2, uint8_t e, uint8_t f);

    QByteArray getExtraBytes(const QVersionNumber &firmware) const override;

private:
    uint8_t m_e;
    uint8_t m_f;
};

#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QVersionNumber>
#include <cstdint>
#include <initializer_list>

// The framing of the probe's shift engine on the ports 3 to 11 (configure, id 0x13): bits of an
// instruction and of a data word, two parameters, and the interface's own bytes. Not queued: the
// command channel serialises it for the probe's firmware version and exchanges it alone.
class BRISKTAP_CORE_EXPORT ProtocolConfigure
{
public:
    static constexpr uint8_t kCommandId = 0x13;
    // Status of a reply to another command.
    static constexpr uint8_t kStatusBadReply = 0xFF;

    ProtocolConfigure(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                      uint16_t parameter2);
    virtual ~ProtocolConfigure();

    // The interface's own bytes at the end of the request, for a firmware version.
    virtual QByteArray getExtraBytes(const QVersionNumber &firmware) const;

    // 13, the two lengths; six reserved zero bytes from firmware 1.6.7 on; the two u16
    // parameters above 1.3.0; the extra bytes. Kept as the last request.
    QByteArray serialize(const QVersionNumber &firmware);
    void parseReply(const QByteArray &reply);
    int getStatus() const { return m_status; }
    QByteArray getRequest() const { return m_request; }

    // Firmware from which the request carries the reserved bytes, and above which it carries
    // the parameters (and the ICSP interface its second byte).
    static const QVersionNumber &reservedBytesFrom();
    static const QVersionNumber &parametersAbove();

protected:
    // The bytes as they are, in order.
    static QByteArray bytes(std::initializer_list<uint8_t> values);

    uint8_t m_instructionLength;
    uint8_t m_dataLength;
    uint16_t m_parameter1;
    uint16_t m_parameter2;
    uint8_t m_status = 0;
    QByteArray m_request;
};

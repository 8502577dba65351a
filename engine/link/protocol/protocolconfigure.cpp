/*
 * Builds a configure request for one firmware version and reads the status from its reply.
 * serialize writes three fixed bytes, then the fields the version calls for, then what the derived
 * class returns from getExtraBytes, and keeps the result in m_request.
 */
#include "link/protocol/protocolconfigure.h"

#include <QtEndian>

namespace {
constexpr int kReservedLength = 6;
} // namespace

ProtocolConfigure::ProtocolConfigure(uint8_t instructionLength, uint8_t dataLength,
                                     uint16_t parameter1, uint16_t parameter2)
    : m_instructionLength(instructionLength)
    , m_dataLength(dataLength)
    , m_parameter1(parameter1)
    , m_parameter2(parameter2)
{ }

ProtocolConfigure::~ProtocolConfigure() = default;

const QVersionNumber &ProtocolConfigure::reservedBytesFrom()
{
    // Built on first use, so it is ready even for a call during static initialisation.
    static const QVersionNumber version(1, 6, 7);
    return version;
}

const QVersionNumber &ProtocolConfigure::parametersAbove()
{
    static const QVersionNumber version(1, 3, 0);
    return version;
}

QByteArray ProtocolConfigure::getExtraBytes(const QVersionNumber &firmware) const
{
    Q_UNUSED(firmware);
    return {};
}

QByteArray ProtocolConfigure::bytes(std::initializer_list<uint8_t> values)
{
    QByteArray out;
    for (const uint8_t value : values)
        out.append(static_cast<char>(value));
    return out;
}

QByteArray ProtocolConfigure::serialize(const QVersionNumber &firmware)
{
    QByteArray request;
    request.append(static_cast<char>(kCommandId));
    request.append(static_cast<char>(m_instructionLength));
    request.append(static_cast<char>(m_dataLength));
    // The two limits differ at the edge: 1.6.7 itself gets the reserved bytes, 1.3.0 itself gets
    // no parameters. Before the extra bytes the request thus has 3 bytes up to 1.3.0, 7 below
    // 1.6.7 and 13 from there on.
    if (firmware >= reservedBytesFrom())
        request.append(kReservedLength, '\0');
    if (firmware > parametersAbove()) {
        char raw[2];
        qToLittleEndian(m_parameter1, raw);
        request.append(raw, 2);
        qToLittleEndian(m_parameter2, raw);
        request.append(raw, 2);
    }
    request.append(getExtraBytes(firmware));
    m_request = request;
    return request;
}

void ProtocolConfigure::parseReply(const QByteArray &reply)
{
    if (reply.size() >= 2 && static_cast<uint8_t>(reply.at(0)) == kCommandId)
        m_status = static_cast<uint8_t>(reply.at(1));
    else
        m_status = kStatusBadReply;
}

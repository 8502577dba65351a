#include "rsp/commandparsergdb.h"

#include "rsp/hexconversions.h"

namespace {

constexpr char kInterrupt = '\x03';
const QByteArray kChecksumFailure = QByteArrayLiteral("Unsupported command");

QByteArray unescaped(const QByteArray &payload)
{
    QByteArray bytes;
    bytes.reserve(payload.size());
    for (int i = 0; i < payload.size(); ++i) {
        if (payload.at(i) == '}') {
            if (++i == payload.size())
                break;
            bytes.append(static_cast<char>(payload.at(i) ^ 0x20));
        } else {
            bytes.append(payload.at(i));
        }
    }
    return bytes;
}

} // namespace

CommandParserGdb::CommandParserGdb(QObject *parent) : QObject(parent)
{
    gdbPacketTable();
}

void CommandParserGdb::setSocket(QTcpSocket *)
{
    reset();
}

void CommandParserGdb::reset()
{
    m_state = State::BetweenPackets;
    m_packet.clear();
    m_checksum.clear();
    m_oversized = false;
}

QList<QByteArray> CommandParserGdb::extractPackets(const QByteArray &received)
{
    QList<QByteArray> packets;
    int i = 0;
    while (i < received.size()) {
        switch (m_state) {
        case State::BetweenPackets: {
            const char c = received.at(i++);
            if (c == kInterrupt) {
                packets.append(QByteArray(1, kInterrupt));
            } else if (c == '$') {
                m_state = State::InPacket;
            }
            // The client's "+" and "-", and any stray byte, are not requests.
            break;
        }
        case State::InPacket: {
            int end = received.indexOf('#', i);
            const int stop = end < 0 ? received.size() : end;
            if (!m_oversized) {
                m_packet.append(received.constData() + i, stop - i);
                if (m_packet.size() > kMaxPacketBytes) {
                    m_oversized = true;
                    m_packet.clear();
                }
            }
            i = stop;
            if (end >= 0) {
                ++i;
                m_state = State::InChecksum;
            }
            break;
        }
        case State::InChecksum:
            if (received.at(i) == '$') {
                // A checksum cut short: that packet failed, and this "$" begins the next one.
                packets.append(kChecksumFailure);
                reset();
                break;
            }
            m_checksum.append(received.at(i++));
            if (m_checksum.size() == 2) {
                packets.append(finishPacket());
                reset();
            }
            break;
        }
    }
    return packets;
}

QByteArray CommandParserGdb::finishPacket() const
{
    if (m_oversized)
        return kChecksumFailure;
    bool ok = false;
    const uint32_t expected = hexToUInt(m_checksum, &ok);
    if (!ok || checksum(m_packet) != QByteArray::number(expected, 16).rightJustified(2, '0'))
        return kChecksumFailure;
    return m_packet;
}

GdbRequest CommandParserGdb::parseCommand(const QByteArray &packet)
{
    m_lastCommand = CommandsGDB::NoKey;
    m_lastPayload.clear();
    const QMap<QString, CommandsGDB> &table = gdbPacketTable();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QByteArray key = it.key().toUtf8();
        if (packet.startsWith(key)) {
            m_lastCommand = it.value();
            m_lastPayload = packet.mid(key.size());
            break;
        }
    }
    if (isEscapedCommand(m_lastCommand))
        m_lastPayload = unescaped(m_lastPayload);
    return {m_lastCommand, m_lastPayload};
}

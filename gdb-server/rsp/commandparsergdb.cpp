/*
 * Turns the bytes received from a GDB client into classified requests, one state machine step at a
 * time. Parser state survives between calls, so a packet may arrive split at any byte. A finished
 * packet has its checksum compared first and is then matched against the shared key table, which
 * yields the command and its payload. A failed packet keeps its raw text, so that toServe can
 * still classify it once acknowledgements are off.
 */
#include "rsp/commandparsergdb.h"

#include "rsp/hexconversions.h"

namespace {

constexpr char kInterrupt = '\x03';

QByteArray unescaped(const QByteArray &payload)
{
    QByteArray bytes;
    bytes.reserve(payload.size());
    for (int i = 0; i < payload.size(); ++i) {
        if (payload.at(i) == '}') {
            // An escape is "}" and the byte XOR 0x20, so "}" 0x03 gives 0x23, "#". A "}" that ends
            // the payload has no partner and is dropped.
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

QList<GdbRequest> CommandParserGdb::extractRequests(const QByteArray &received)
{
    QList<GdbRequest> packets;
    int i = 0;
    while (i < received.size()) {
        switch (m_state) {
        case State::BetweenPackets: {
            const char c = received.at(i++);
            if (c == kInterrupt) {
                packets.append(parseCommand(QByteArray(1, kInterrupt)));
            } else if (c == '$') {
                m_state = State::InPacket;
            }
            // The client's "+" and "-", and any stray byte, are not requests.
            break;
        }
        case State::InPacket: {
            // A plain search suffices because a "#" inside packet data arrives escaped. Without
            // one, the rest of the chunk is stored and the state stays InPacket.
            int end = received.indexOf('#', i);
            const int stop = end < 0 ? received.size() : end;
            if (!m_oversized) {
                m_packet.append(received.constData() + i, stop - i);
                // Checked after each append, so the buffer can pass the limit by one chunk before
                // it is emptied; later chunks are then skipped, not stored.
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
            // The "$" is not consumed: after the reset the loop reads it again between packets,
            // where it opens the next one.
            if (received.at(i) == '$') {
                // A checksum cut short: that packet failed, and this "$" begins the next one.
                packets.append(failedPacket());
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

GdbRequest CommandParserGdb::finishPacket() const
{
    if (m_oversized)
        return failedPacket();
    bool ok = false;
    const uint32_t expected = hexToUInt(m_checksum, &ok);
    // Formatting the parsed value again makes the digits' case irrelevant: "0A" is read as 10 and
    // compared as "0a".
    if (!ok || checksum(m_packet) != QByteArray::number(expected, 16).rightJustified(2, '0'))
        return failedPacket();
    return parseCommand(m_packet);
}

GdbRequest CommandParserGdb::failedPacket() const
{
    // An oversized packet's bytes are gone: whatever its checksum, there is nothing to serve.
    if (m_oversized)
        return {CommandsGDB::UnsupportedCommand, {}};
    return {CommandsGDB::ChecksumFailure, m_packet};
}

GdbRequest CommandParserGdb::parseCommand(const QByteArray &packet)
{
    CommandsGDB command = CommandsGDB::NoKey;
    QByteArray payload;
    const QMap<QString, CommandsGDB> &table = gdbPacketTable();
    // No key is a prefix of another, so at most one matches. A new key that broke this would win
    // over the longer ones, as the map sorts it first.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QByteArray key = it.key().toUtf8();
        if (packet.startsWith(key)) {
            command = it.value();
            payload = packet.mid(key.size());
            break;
        }
    }
    // Done after the checksum, which covers the bytes as sent, escapes included.
    if (isEscapedCommand(command))
        payload = unescaped(payload);
    return {command, payload};
}

std::optional<GdbRequest> CommandParserGdb::toServe(const GdbRequest &received,
                                                    bool acknowledging)
{
    if (received.first != CommandsGDB::ChecksumFailure)
        return received;
    if (acknowledging)
        return std::nullopt;
    return parseCommand(received.second);
}

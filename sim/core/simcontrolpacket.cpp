/*
 * Reads a control request into its fields and builds the matching reply. Parsing goes from the
 * front and checks the size before each read, so a packet that fails late still carries its group,
 * command and sequence, which a reply can echo. The packet counts as valid once the end byte has
 * been found.
 */
#include "simcontrolpacket.h"

#include <QtEndian>

SimControlPacket SimControlPacket::parse(const QByteArray &request, QString *error)
{
    SimControlPacket packet;
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return packet;
    };
    // Five bytes cover the lead byte, group, command and the two sequence bytes, the part needed
    // to address a reply.
    if (request.size() < 5 || quint8(request.at(0)) != kLead)
        return fail(
                QStringLiteral("request of %1 bytes has no control header").arg(request.size()));
    packet.m_group = quint8(request.at(1));
    packet.m_command = quint8(request.at(2));
    packet.m_sequence = qFromLittleEndian<quint16>(request.constData() + 3);
    packet.m_hasHeader = true;
    if (request.size() < kHeaderSize + 1)
        return fail(QStringLiteral("request of %1 bytes, expected at least %2")
                            .arg(request.size())
                            .arg(kHeaderSize + 1));
    if (quint8(request.at(5)) != kRequestMarker)
        return fail(QStringLiteral("byte 5 is 0x%1, expected 0x0F")
                            .arg(quint8(request.at(5)), 2, 16, QLatin1Char('0')));
    const int length = qFromLittleEndian<quint16>(request.constData() + 6);
    // Header, payload and end byte must fit: a 2-byte payload needs 8 + 2 + 1 = 11 bytes. More is
    // accepted.
    if (request.size() < kHeaderSize + length + 1)
        return fail(QStringLiteral("request of %1 bytes announces a %2-byte payload")
                            .arg(request.size())
                            .arg(length));
    if (quint8(request.at(kHeaderSize + length)) != kEnd)
        return fail(QStringLiteral("no end byte 0x45 after the %1-byte payload").arg(length));
    packet.m_payload = request.mid(kHeaderSize, length);
    packet.m_valid = true;
    return packet;
}

QByteArray SimControlPacket::reply(quint8 status, const QByteArray &payload) const
{
    QByteArray bytes(kHeaderSize, '\0');
    bytes[0] = char(kLead);
    bytes[1] = char(m_group);
    bytes[2] = char(m_command);
    // The sequence is copied from the request so that the host can pair the two.
    qToLittleEndian<quint16>(m_sequence, bytes.data() + 3);
    bytes[5] = char(status);
    qToLittleEndian<quint16>(quint16(payload.size()), bytes.data() + 6);
    bytes.append(payload);
    bytes.append(char(kEnd));
    return bytes;
}

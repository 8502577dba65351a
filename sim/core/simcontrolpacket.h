#pragma once

#include <QByteArray>
#include <QString>

// A control request as the probe receives it:
// A0 group command seq_lo seq_hi 0F len_lo len_hi payload 45.
class SimControlPacket
{
public:
    static constexpr quint8 kLead = 0xA0;
    static constexpr quint8 kRequestMarker = 0x0F;
    static constexpr quint8 kEnd = 0x45;
    static constexpr int kHeaderSize = 8;

    // Parses request; trailing bytes after the end byte (report padding on USB) are ignored.
    // On failure error says what was wrong; the header fields that were present are still set.
    static SimControlPacket parse(const QByteArray &request, QString *error = nullptr);

    bool isValid() const { return m_valid; }
    bool hasHeader() const { return m_hasHeader; }
    quint8 group() const { return m_group; }
    quint8 command() const { return m_command; }
    quint16 sequence() const { return m_sequence; }
    const QByteArray &payload() const { return m_payload; }

    // The reply to this request: header with the sequence echoed, status, payload, end byte.
    QByteArray reply(quint8 status, const QByteArray &payload = {}) const;

private:
    bool m_valid = false;
    bool m_hasHeader = false;
    quint8 m_group = 0;
    quint8 m_command = 0;
    quint16 m_sequence = 0;
    QByteArray m_payload;
};

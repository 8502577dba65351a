/*
 * Answers a byte-wise mailbox protocol: unit gathers bytes into a message, endMessage carries it
 * out, and later reads fetch the prepared answer one byte at a time. An exchange opens with a
 * start request, and the first read after it gives the status byte. Parameters and results pass
 * through simulated RAM, where a status word of aa 55 marks a finished operation. A flash write
 * spans several messages, with the held group and the remaining length carrying its state between
 * them.
 */
#include "simpicmailboxexecutive.h"

#include "simpicmemory.h"

namespace {

constexpr quint8 kNoOp = 0;
constexpr quint8 kExchangeStart = 17;
constexpr quint8 kByteOut = 8;
constexpr quint8 kByteIn = 2;
constexpr quint8 kHaltedStatus = 0x4B;
constexpr quint8 kRunningStatus = 0x0B;

// Reads from the highest byte down, so 34 12 gives 0x1234. The caller must make sure that all
// count bytes exist.
quint32 le(const QByteArray &bytes, int at, int count)
{
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes.at(at + i));
    return value;
}

// The length of a complete message from its first bytes; 0 while it cannot be told yet.
int messageLength(const QByteArray &m)
{
    if (m.size() < 2)
        return 0;
    switch (quint8(m.at(1))) {
    case 0x80:
        // The length byte covers address and data; around it come 3 leading bytes and a 2-byte
        // trailer. A write of one data byte has length 5 and takes 3 + 5 + 2 = 10 bytes.
        return m.size() < 3 ? 0 : 3 + quint8(m.at(2)) + 2;
    case 0x81:
        return 9;
    case 0x83:
        return 6;
    default:
        return 4;
    }
}

} // namespace

SimPicMailboxExecutive::SimPicMailboxExecutive(const QJsonObject &config)
    : SimPicByteExecutive(config)
{
    const QJsonValue done = config.value(QLatin1String("doneAfterPolls"));
    // A missing or non-numeric entry keeps the member's default.
    if (done.isDouble())
        m_doneAfter = done.toInt();
}

void SimPicMailboxExecutive::setVersion(quint8 major, quint8 minor)
{
    m_major = major;
    m_minor = minor;
}

quint8 SimPicMailboxExecutive::statusByte() const
{
    // A forced value of zero or more hides the real run state; a negative one means nothing is
    // forced.
    if (m_forcedStatus >= 0)
        return quint8(m_forcedStatus);
    return m_running ? kRunningStatus : kHaltedStatus;
}

quint32 SimPicMailboxExecutive::unit(quint8 request, quint8 argument, quint32, bool block,
                                     SimPicMemory &memory)
{
    // Without a present executive, units change no state and read as 0xFF.
    if (!isPresent(memory))
        return 0xFF;
    if (block) {
        m_log << QStringLiteral("error block item on the mailbox executive");
        return 0xFF;
    }
    switch (request) {
    case kNoOp: // the value bytes of the start request
        return 0;
    case kExchangeStart:
        if (!m_message.isEmpty())
            m_log << QStringLiteral("error message cut short: %1")
                             .arg(QString::fromLatin1(m_message.toHex()));
        // A start drops an unfinished message and an unread answer, so an answer must be fetched
        // before the next start.
        m_message.clear();
        m_answer.clear();
        m_statusPending = true;
        return 0;
    case kByteOut:
        if (m_statusPending) {
            m_log << QStringLiteral("error message byte before the status byte");
            // The byte is still accepted. The pending status is dropped so that the next read is
            // not answered with it.
            m_statusPending = false;
        }
        m_message.append(char(argument));
        // An undecided length is 0 and cannot match a message that holds a byte, so the message
        // runs once, on its last byte.
        if (messageLength(m_message) == m_message.size())
            endMessage(memory);
        return 0;
    case kByteIn: {
        if (m_statusPending) {
            m_statusPending = false;
            return statusByte();
        }
        if (!m_message.isEmpty()) {
            m_log << QStringLiteral("error answer read inside a message: %1")
                             .arg(QString::fromLatin1(m_message.toHex()));
            m_message.clear();
        }
        // Reading past the end of an answer gives 0 without an error.
        if (m_answer.isEmpty())
            return 0x00;
        const quint8 byte = quint8(m_answer.at(0));
        m_answer.remove(0, 1);
        return byte;
    }
    default:
        m_log << QStringLiteral("error request %1").arg(request);
        return 0;
    }
}

// Addresses outside the data area read as 0xFF, so the result has the full count. The parameter
// decoding relies on that when it indexes the bytes.
QByteArray SimPicMailboxExecutive::ram(quint32 address, int count) const
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const quint32 at = address + quint32(i);
        bytes.append(at < quint32(m_data.size()) ? m_data.at(int(at)) : char(0xFF));
    }
    return bytes;
}

void SimPicMailboxExecutive::setRam(quint32 address, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        const quint32 at = address + quint32(i);
        // Bytes outside the area are dropped singly; the part of a write that lies inside is kept.
        if (at < quint32(m_data.size()))
            m_data[int(at)] = bytes.at(i);
    }
}

void SimPicMailboxExecutive::startPolled()
{
    setRam(kStatusWord, QByteArray(2, '\0'));
    // Counts the reads of the status word until it turns to aa 55. With 2, the first read gives 00
    // 00 and the second aa 55; with 0, it is done at once. -1 means no operation is waiting.
    m_pollsLeft = m_doneAfter;
    if (m_pollsLeft == 0) {
        setRam(kStatusWord, QByteArray::fromHex("aa55"));
        m_pollsLeft = -1;
    }
}

void SimPicMailboxExecutive::endMessage(SimPicMemory &memory)
{
    // Copied and cleared first, so the next byte starts a new message whichever branch returns.
    const QByteArray m = m_message;
    m_message.clear();
    m_messages << QString::fromLatin1(m.toHex());
    if (quint8(m.at(0)) != 0x00 || !m.endsWith(QByteArray::fromHex("ff00"))) {
        m_log << QStringLiteral("error malformed message %1").arg(QString::fromLatin1(m.toHex()));
        return;
    }
    switch (quint8(m.at(1))) {
    case 0x80: {
        const int length = quint8(m.at(2));
        // The length includes the 4 address bytes, so 4 is a write without data and 6 carries 2
        // bytes.
        if (length < 4) {
            m_log << QStringLiteral("error write of length %1").arg(length);
            return;
        }
        ramWrite(le(m, 3, 4), m.mid(7, length - 4), memory);
        return;
    }
    case 0x81: {
        const quint32 address = le(m, 2, 4);
        // The byte holds the count less one: 0 reads 1 byte and 255 reads 256.
        const int count = quint8(m.at(6)) + 1;
        const quint32 end = address + quint32(count);
        // Only a read that covers both bytes of the status word counts as a poll. The word is
        // updated before the answer is built, so the last poll already sees aa 55.
        if (m_pollsLeft > 0 && address <= kStatusWord && end >= kStatusWord + 2) {
            ++m_polls;
            if (--m_pollsLeft == 0) {
                setRam(kStatusWord, QByteArray::fromHex("aa55"));
                m_pollsLeft = -1;
            }
        }
        m_answer = QByteArray::fromHex("0081") + ram(address, count);
        m_log << QStringLiteral("read %1 %2").arg(address, 0, 16).arg(count);
        return;
    }
    case 0x83:
        runFunction(quint8(m.at(2)), memory);
        return;
    case 0x84:
        if (m_running)
            halt(QStringLiteral("halt request"));
        m_log << QStringLiteral("halt");
        return;
    // No answer is prepared, because the status byte comes with the first read after a start.
    case 0x85:
        m_log << QStringLiteral("status");
        return;
    default:
        m_log << QStringLiteral("error unknown message %1").arg(QString::fromLatin1(m.toHex()));
    }
}

void SimPicMailboxExecutive::ramWrite(quint32 address, const QByteArray &bytes, SimPicMemory &memory)
{
    setRam(address, bytes);
    m_log << QStringLiteral("write %1 %2").arg(address, 0, 16).arg(bytes.size());
    if (!m_flashWriting)
        return;
    // During a flash write the parameter area receives data, which is only held here until the
    // status word is written.
    if (address == kParameters) {
        if (bytes.size() > 6)
            m_log << QStringLiteral("error flash group of %1 bytes").arg(bytes.size());
        m_group = bytes.left(6);
        return;
    }
    if (address != kStatusWord || m_group.isEmpty())
        return;
    // Clear status after a data group programs that group's own bytes.
    for (const char byte : std::as_const(m_group)) {
        // With 4 bytes left and a group of 6, four are written and the rest are dropped with an
        // error; the write then ends.
        if (m_flashLeft == 0) {
            m_log << QStringLiteral("error flash data past the announced length");
            break;
        }
        writeByte(Space::Flash, quint32(m_flashNext++), quint8(byte), memory);
        --m_flashLeft;
    }
    m_group.clear();
    if (m_flashLeft == 0)
        m_flashWriting = false;
    // Each group gets its own wait for aa 55, the last one included.
    startPolled();
}

void SimPicMailboxExecutive::runFunction(quint8 function, SimPicMemory &memory)
{
    const QByteArray p = ram(kParameters, 8);
    m_log << QStringLiteral("function %1").arg(function, 0, 16);
    switch (function) {
    case 0x52: // wake-up
        return;
    case 0x00:
        setRam(kStatusWord, QByteArray(1, char(m_major)) + QByteArray(1, char(m_minor)));
        return;
    case 0x01: {
        QByteArray pc;
        // The high word goes first, each word low byte first: 0x00012345 is stored as 01 00 45 23.
        pc.append(char((m_pc >> 16) & 0xFF)).append(char((m_pc >> 24) & 0xFF));
        pc.append(char(m_pc & 0xFF)).append(char((m_pc >> 8) & 0xFF));
        setRam(kStatusWord, pc);
        return;
    }
    case 0x02:
        setRam(kStatusWord,
               QByteArray(1, char(m_blockAddress & 0xFF)) + char((m_blockAddress >> 8) & 0xFF));
        return;
    case 0x06: {
        const quint32 address = le(p, 0, 2);
        const int count = quint8(p.at(2));
        const QByteArray bytes = ram(kParameters + 4, count);
        for (int i = 0; i < count; ++i) {
            if (address + quint32(i) < quint32(m_debugRam.size()))
                m_debugRam[int(address) + i] = bytes.at(i);
        }
        setRam(kStatusWord, QByteArray::fromHex("aa55"));
        m_log << QStringLiteral("debug-ram %1 %2").arg(address, 0, 16).arg(count);
        return;
    }
    case 0x08:
        runWith(quint8(p.at(0)), memory);
        return;
    case 0x0B: {
        const quint32 address = le(p, 0, 4);
        const int count = int(le(p, 4, 2));
        // The data is stored even when the marker is withheld and reads 00 00.
        setRam(kFlashMarker,
               m_withholdFlashMarker ? QByteArray(2, '\0') : QByteArray::fromHex("aa55"));
        setRam(kFlashData, flashBytes(address, count, memory));
        m_log << QStringLiteral("flash read %1 %2").arg(address, 0, 16).arg(count);
        return;
    }
    case 0x0C:
        m_flashWriting = true;
        // The address counts words and is turned into bytes: with a width of 2, 0x100 becomes
        // 0x200. Widening before the multiplication keeps it from wrapping. The length is counted
        // down per byte.
        m_flashNext = quint64(le(p, 0, 4)) * m_wordWidth;
        m_flashLeft = le(p, 4, 2);
        m_group.clear();
        m_log << QStringLiteral("flash write %1 %2").arg(le(p, 0, 4), 0, 16).arg(m_flashLeft);
        startPolled();
        return;
    case 0x0E:
        // Only the low 24 bits of the address are used.
        eraseRowAt(le(p, 0, 4) & 0xFFFFFF, memory);
        startPolled();
        return;
    default:
        m_log << QStringLiteral("error unknown function %1").arg(function, 0, 16);
    }
}

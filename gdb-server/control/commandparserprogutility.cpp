/*
 * Splits a byte stream that arrives in arbitrary pieces into request bodies. feed() is a loop with
 * two states: outside a body it collects one header line at a time in m_buffer and passes it to
 * readHeaderLine(); once a blank line makes endHeader() set m_inBody, readBody() counts
 * m_remaining down to zero and finishBody() switches back. Progress is kept in the members, so a
 * call may end anywhere and the next one resumes there. Signals are emitted from inside feed(), so
 * one call can report several requests.
 */
#include "control/commandparserprogutility.h"

#include <QList>

#include <utility>

namespace {

const QByteArray kLengthLine = QByteArrayLiteral("Content-Length: ");

// The last blank-separated word of a length line.
QByteArray lengthWordOf(const QByteArray &line)
{
    // With nothing after the colon, the last word is "Content-Length:" itself, which is no number,
    // so such a header is refused rather than taken as length 0.
    const QList<QByteArray> words = line.simplified().split(' ');
    return words.isEmpty() ? QByteArray() : words.constLast();
}

// A decimal number of bytes, 0 included, that fits the reader's count.
bool isByteCount(const QByteArray &word)
{
    bool ok = false;
    const qint64 count = word.toLongLong(&ok);
    return ok && count >= 0;
}

} // namespace

CommandParserProgUtility::CommandParserProgUtility(QObject *parent)
    : QObject(parent)
{ }

void CommandParserProgUtility::setSocket(QIODevice *socket)
{
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
    m_socket = socket;
    reset();
    // With a null socket nothing feeds the reader by itself; ProcessingProgUtility attaches it
    // that way and calls feed() directly.
    if (socket)
        connect(socket, &QIODevice::readyRead, this, &CommandParserProgUtility::slotDataReady);
}

void CommandParserProgUtility::reset()
{
    m_buffer.clear();
    m_inBody = false;
    m_dropping = false;
    m_contentLength = 0;
    m_remaining = 0;
    m_body.clear();
    m_headerBegun = false;
    m_lengthWord.clear();
}

void CommandParserProgUtility::slotDataReady()
{
    if (m_socket && m_socket->isReadable())
        feed(m_socket->readAll());
}

void CommandParserProgUtility::feed(const QByteArray &bytes)
{
    qint64 offset = 0;
    while (offset < bytes.size() || !m_buffer.isEmpty()) {
        if (m_inBody) {
            if (!m_buffer.isEmpty()) {
                qint64 taken = 0;
                readBody(m_buffer, &taken);
                m_buffer.remove(0, int(taken));
            } else {
                readBody(bytes, &offset);
            }
            if (m_remaining > 0)
                return; // the rest of the body has not arrived yet
            finishBody();
            continue;
        }
        // Header lines are short: only they pass through the line buffer.
        if (offset < bytes.size()) {
            // Copies up to and including the LF, which keeps body bytes out of the line buffer,
            // and no more than fills it to kMaxLineBytes: with 1000 bytes held and no LF near, 23
            // more are taken.
            const qint64 end = bytes.indexOf('\n', offset);
            qint64 next = end < 0 ? bytes.size() : end + 1;
            next = qMin(next, offset + qMax<qint64>(1, kMaxLineBytes - m_buffer.size()));
            m_buffer.append(bytes.constData() + offset, next - offset);
            offset = next;
        }
        QByteArray line;
        if (!takeHeaderLine(&line)) {
            if (offset < bytes.size())
                continue;
            return;
        }
        readHeaderLine(line);
    }
}

bool CommandParserProgUtility::takeHeaderLine(QByteArray *line)
{
    const int end = m_buffer.left(kMaxLineBytes).indexOf('\n');
    int length = end + 1;
    if (end < 0) {
        if (m_buffer.size() < kMaxLineBytes)
            return false;
        length = kMaxLineBytes;
    }
    *line = m_buffer.left(length);
    m_buffer.remove(0, length);
    return true;
}

void CommandParserProgUtility::readHeaderLine(const QByteArray &line)
{
    if (line.startsWith('#'))
        return;
    if (line.startsWith(kLengthLine)) {
        m_lengthWord = lengthWordOf(line);
        bool ok = false;
        const qint64 length = m_lengthWord.toLongLong(&ok);
        // A failed conversion becomes 0, so no body is awaited; the word itself is kept so that
        // endHeader() can tell it from a real 0. A later length line overwrites all of this.
        m_contentLength = ok ? length : 0;
        m_remaining = m_contentLength;
        m_body.clear();
        m_headerBegun = true;
        return;
    }
    if (!line.trimmed().isEmpty()) {
        m_headerBegun = true;
        return;
    }
    endHeader();
}

void CommandParserProgUtility::endHeader()
{
    const bool begun = std::exchange(m_headerBegun, false);
    const QByteArray lengthWord = std::exchange(m_lengthWord, QByteArray());
    // A header that announces no usable length is answered, so that its client does not wait
    // for a reply that cannot come; a blank line by itself, or a length of 0, yields nothing.
    if (lengthWord.isNull() && begun) {
        emit headerRefused(QStringLiteral("The request's header has no line \"%1<bytes>\" (in "
                                          "that letter case); the request was not read.")
                                   .arg(QString::fromUtf8(kLengthLine)));
    } else if (!lengthWord.isNull() && !isByteCount(lengthWord)) {
        emit headerRefused(QStringLiteral("The length \"%1\" in the request's header is no "
                                          "count of bytes; the request was not read.")
                                   .arg(QString::fromUtf8(lengthWord)));
    }
    if (m_contentLength < 1) {
        m_contentLength = 0;
        m_remaining = 0;
        return;
    }
    m_inBody = true;
    // An oversized body is still counted through m_remaining, so the next header is found right
    // behind it.
    m_dropping = m_contentLength > m_maxBodyBytes;
    if (m_dropping) {
        qWarning("control request of %lld bytes is over the limit of %lld bytes "
                 "(Control/MaxBodyBytes): dropped",
                 m_contentLength, m_maxBodyBytes);
        emit bodyRefused(m_contentLength);
    }
}

void CommandParserProgUtility::readBody(const QByteArray &bytes, qint64 *offset)
{
    const qint64 count = qMin<qint64>(m_remaining, bytes.size() - *offset);
    if (!m_dropping) {
        // Holds when the whole chunk belongs to the body and is its first part: for a 100-byte
        // body, a first chunk of 60 bytes is shared and the next 40 are appended.
        if (m_body.isEmpty() && *offset == 0 && count == bytes.size())
            m_body = bytes; // shared, not copied
        else
            m_body.append(bytes.constData() + *offset, count);
    }
    *offset += count;
    m_remaining -= count;
}

void CommandParserProgUtility::finishBody()
{
    const bool dropped = m_dropping;
    // The state is reset before the signal, so a receiver finds the reader ready for the next
    // header. A dropped body emits nothing here, as endHeader() has already reported it.
    const QByteArray body = std::exchange(m_body, QByteArray());
    m_inBody = false;
    m_dropping = false;
    m_contentLength = 0;
    m_remaining = 0;
    if (!dropped)
        emit contentReceived(body);
}

#include "control/commandparserprogutility.h"

#include <QList>

namespace {

const QByteArray kLengthLine = QByteArrayLiteral("Content-Length: ");

// The last blank-separated word of a length line as a number; 0 when it is no number.
qint64 lengthOf(const QByteArray &line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    bool ok = false;
    const qint64 length = words.isEmpty() ? 0 : words.constLast().toLongLong(&ok);
    return ok ? length : 0;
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
}

void CommandParserProgUtility::slotDataReady()
{
    if (m_socket && m_socket->isReadable())
        feed(m_socket->readAll());
}

void CommandParserProgUtility::feed(const QByteArray &bytes)
{
    m_buffer += bytes;
    while (!m_buffer.isEmpty()) {
        if (m_inBody) {
            readBody();
            if (m_remaining > 0)
                return; // the rest of the body has not arrived yet
            finishBody();
            continue;
        }
        QByteArray line;
        if (!takeHeaderLine(&line))
            return;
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
        m_contentLength = lengthOf(line);
        m_remaining = m_contentLength;
        m_body.clear();
        return;
    }
    if (!line.trimmed().isEmpty())
        return;
    // End of the header: a length below 1 yields no request.
    if (m_contentLength < 1) {
        m_contentLength = 0;
        m_remaining = 0;
        return;
    }
    m_inBody = true;
    m_dropping = m_contentLength > m_maxBodyBytes;
    if (m_dropping)
        qWarning("control request of %lld bytes is over the limit of %lld bytes "
                 "(Control/MaxBodyBytes): dropped",
                 m_contentLength, m_maxBodyBytes);
}

void CommandParserProgUtility::readBody()
{
    const qint64 count = qMin<qint64>(m_remaining, m_buffer.size());
    if (!m_dropping)
        m_body += m_buffer.left(int(count));
    m_buffer.remove(0, int(count));
    m_remaining -= count;
}

void CommandParserProgUtility::finishBody()
{
    const QString body = m_dropping ? QString() : QString::fromUtf8(m_body);
    m_inBody = false;
    m_dropping = false;
    m_contentLength = 0;
    m_remaining = 0;
    m_body.clear();
    emit contentReceived(body);
}

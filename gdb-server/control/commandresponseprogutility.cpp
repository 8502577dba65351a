/*
 * Frames reply texts with their length and writes them to the attached socket.
 */
#include "control/commandresponseprogutility.h"

CommandResponseProgUtility::CommandResponseProgUtility(QObject *parent)
    : QObject(parent)
{ }

QByteArray CommandResponseProgUtility::frame(const QString &text)
{
    // The length is taken after encoding: "é" is one character but announces 2 bytes.
    const QByteArray body = text.toUtf8();
    return QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size())
            + QByteArrayLiteral("\r\n\r\n") + body;
}

void CommandResponseProgUtility::sendResponse(const QString &text)
{
    if (m_socket && m_socket->isWritable())
        m_socket->write(frame(text));
}

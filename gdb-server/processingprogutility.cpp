/*
 * Discards a control client's input as it arrives; replies go to the current socket, or nowhere
 * without one.
 */
#include "processingprogutility.h"

ProcessingProgUtility::ProcessingProgUtility(const QString &settingsPath, QObject *parent)
    : ProcessingServer(settingsPath, Control, parent)
{
}

void ProcessingProgUtility::attachSocket(QTcpSocket *socket)
{
    // The socket is also the connection's context, so the handler goes when it does.
    if (socket)
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
}

void ProcessingProgUtility::slotResponseReady(const QByteArray &reply)
{
    if (socket())
        socket()->write(reply);
}

#include "suiteinstancelink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace {
constexpr int kConnectWaitMs = 1000;
// A client that does not finish its message in this time is dropped.
constexpr int kClientIdleMs = 5000;
} // namespace

SuiteInstanceLink::SuiteInstanceLink(QObject *parent, const QString &socketPath)
    : QObject(parent)
    , path(socketPath.isEmpty() ? defaultSocketPath() : socketPath)
{
}

SuiteInstanceLink::~SuiteInstanceLink()
{
    if (server)
        server->close();
}

QString SuiteInstanceLink::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/brisktap-suite-%1.socket").arg(::getuid());
}

bool SuiteInstanceLink::isPrimary() const
{
    return server && server->isListening();
}

bool SuiteInstanceLink::isRunning()
{
    if (isPrimary())
        return false;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(kConnectWaitMs)) {
        probe.disconnectFromServer();
        return true;
    }
    // Nobody answers: a socket file left by an instance that crashed is removed and taken over.
    QLocalServer::removeServer(path);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SuiteInstanceLink::slotNewConnection);
    if (!server->listen(path)) {
        qWarning("The suite cannot listen on %s: %s", qPrintable(path),
                 qPrintable(server->errorString()));
        // Without the socket later starts open windows of their own; this one still works.
    }
    return false;
}

bool SuiteInstanceLink::sendMessage(const QString &text, int timeoutMs)
{
    const QByteArray body = text.toUtf8();
    if (body.size() > kMaxMessageBytes)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    frame += body;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kAcknowledgement;
}

void SuiteInstanceLink::slotNewConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A client that never completes its message does not keep its socket for ever.
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(kClientIdleMs, socket, [guard] {
            if (guard)
                guard->abort();
        });
        readFrom(socket);
    }
}

void SuiteInstanceLink::readFrom(QLocalSocket *socket)
{
    if (socket->property("handled").toBool() || socket->bytesAvailable() < 4)
        return;
    char head[4];
    socket->peek(head, 4);
    const quint32 length = qFromBigEndian<quint32>(head);
    if (length > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(4);
    const QByteArray body = socket->read(length);
    socket->setProperty("handled", true);
    const QString text = QString::fromUtf8(body);
    // Text that is not valid UTF-8 is dropped unanswered.
    if (text.toUtf8() != body) {
        socket->abort();
        return;
    }
    emit messageReceived(text);
    socket->write(&kAcknowledgement, 1);
    socket->flush();
    socket->disconnectFromServer();
}

#include "suiteinstancelink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kConnectWaitMs = 1000;
// A client that does not finish its message in this time is dropped.
constexpr int kClientIdleMs = 5000;

// The program at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
            && length == sizeof credentials && credentials.uid == ::geteuid();
}

// `folder` exists (made when missing) as a real folder, not a link, of this user that nobody
// else may enter.
bool isPrivateFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat status = {};
    return ::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode)
            && status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}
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
    const QString name = QStringLiteral("brisktap-suite-%1").arg(::getuid());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + name + QStringLiteral(".socket");
    // The temporary folder is shared by every user: only a folder of this user's own keeps
    // another user from taking the name first.
    QString temp = QDir::tempPath();
    if (temp.isEmpty() || temp == QLatin1String("/"))
        temp = QStringLiteral("/tmp");
    const QString folder = temp + QLatin1Char('/') + name;
    if (!isPrivateFolder(folder)) {
        qWarning("The folder %s is not a folder of this user that only this user may enter; the "
                 "suite runs without its single-instance socket.",
                 qPrintable(folder));
        return QString();
    }
    return folder + QLatin1Char('/') + name + QStringLiteral(".socket");
}

bool SuiteInstanceLink::isPrimary() const
{
    return server && server->isListening();
}

SuiteInstanceLink::Peer SuiteInstanceLink::connectToInstance(QLocalSocket &socket,
                                                             int timeoutMs) const
{
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return Peer::None;
    if (peerIsThisUser(socket.socketDescriptor()))
        return Peer::Own;
    socket.abort();
    qWarning("The program listening on %s is not this user's; the suite does not talk to it.",
             qPrintable(path));
    return Peer::Foreign;
}

bool SuiteInstanceLink::isRunning()
{
    if (isPrimary() || path.isEmpty())
        return false;
    QLocalSocket probe;
    switch (connectToInstance(probe, kConnectWaitMs)) {
    case Peer::Own:
        probe.disconnectFromServer();
        return true;
    case Peer::Foreign:
        // Its socket is not ours to remove: this instance works without one.
        return false;
    case Peer::None:
        break;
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
    if (body.size() > kMaxMessageBytes || path.isEmpty())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (connectToInstance(socket, int(deadline.remainingTime())) != Peer::Own)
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

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One running suite per user: the first start listens on a local socket that only this user may
// open, later starts hand their command line to it and end.
//
// A message is a big-endian u32 length followed by that many bytes of UTF-8 text, at most
// kMaxMessageBytes; anything else is dropped. The primary answers with one acknowledgement byte
// after the text was handled, and only an acknowledged message counts as delivered.
class SuiteInstanceLink : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    static constexpr char kAcknowledgement = 0x06;

    // `socketPath` empty: the per-user socket in the user's runtime folder.
    explicit SuiteInstanceLink(QObject *parent = nullptr, const QString &socketPath = QString());
    ~SuiteInstanceLink() override;

    // The socket in the user's runtime folder or, when there is none, in a folder
    // "brisktap-suite-<uid>" of the temporary folder that this user owns and only this user may
    // enter (created so when missing). Empty, with a warning, when that folder is anything else:
    // the suite then runs without the single-instance socket.
    static QString defaultSocketPath();
    QString socketPath() const { return path; }

    // True when another instance of this user answers on the socket. Otherwise this instance
    // becomes the primary: a socket left behind by an instance that ended without removing it is
    // taken over. A listener of another user is no instance: it is left alone and this instance
    // runs without the socket.
    bool isRunning();
    bool isPrimary() const;
    // Sends the text to the running instance of this user; true once it acknowledged within the
    // time.
    bool sendMessage(const QString &text, int timeoutMs);

signals:
    void messageReceived(const QString &message);

private slots:
    void slotNewConnection();

private:
    enum class Peer { None, Own, Foreign };
    // Connects `socket` to the path and says whose program answered there.
    Peer connectToInstance(QLocalSocket &socket, int timeoutMs) const;
    void readFrom(QLocalSocket *socket);

    QString path;
    QLocalServer *server = nullptr;
};

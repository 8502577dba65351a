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

    static QString defaultSocketPath();
    QString socketPath() const { return path; }

    // True when another instance answers on the socket. Otherwise this instance becomes the
    // primary: a socket left behind by an instance that ended without removing it is taken over.
    bool isRunning();
    bool isPrimary() const;
    // Sends the text to the running instance; true once it acknowledged within the time.
    bool sendMessage(const QString &text, int timeoutMs);

signals:
    void messageReceived(const QString &message);

private slots:
    void slotNewConnection();

private:
    void readFrom(QLocalSocket *socket);

    QString path;
    QLocalServer *server = nullptr;
};

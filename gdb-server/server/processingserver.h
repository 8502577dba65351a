#pragma once

// A port's connection processor: reads and writes the client's socket on the main thread and
// hands the requests to an executor on the worker thread (ProcessingThread). The forms are the
// GDB processor (kind 0) and the control processor (kind 1).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

class ProcessingServer : public QObject
{
    Q_OBJECT
public:
    enum Kind { Gdb = 0, Control = 1 };
    // How long a client may leave a request half-sent before it is dropped.
    static constexpr int kDefaultIdleTimeoutMs = 30000;
    // The text a client that arrives while another is served gets before it is closed.
    static constexpr char kInUseText[] = "Interface to target currently being used.";

    ProcessingServer(const QString &settingsPath, int kind, QObject *parent = nullptr);
    ~ProcessingServer() override;

    // A new client: the form takes the socket; its first bytes build its executor on the
    // worker thread, and the executor's initialisation is queued before the client's first
    // request. A client that leaves without sending a byte costs no session.
    void setSocket(QTcpSocket *socket);
    // The client is gone: the executor is destroyed on the worker thread once the worker has
    // finished what it runs (the main thread does not wait for that), and the socket is deleted
    // later.
    void closeSession();

    void setIdleTimeoutMs(int milliseconds) { m_idleTimer.setInterval(milliseconds); }
    // The whole answer, framed, for a client that arrives while another is served.
    virtual QByteArray inUseReply() const = 0;

    int kind() const { return m_kind; }
    QString settingsPath() const { return m_settingsPath; }
    QTcpSocket *socket() const { return m_socket; }

    virtual void createExecutor() = 0;
    virtual void attachSocket(QTcpSocket *socket) = 0;
    virtual void deleteExecutor() = 0;

signals:
    void signalCreateConnection();

public slots:
    virtual void slotResponseReady(const QByteArray &reply) = 0;

protected:
    // Whether the client has sent part of a request and everything it sent has been read: it
    // is the client's turn, and the idle time-out runs.
    virtual bool requestIncomplete() const = 0;

    // Destroys `executor` on the worker thread after everything queued there before; does not
    // wait. ProcessingThread::release() waits for it.
    static void deleteOnWorkerThread(QObject *executor);

private:
    void slotClientActivity();
    void slotIdleTimeout();

    QTimer m_idleTimer;
    bool m_executorCreated = false;
    QPointer<QTcpSocket> m_socket;
    QString m_settingsPath;
    int m_kind;
};

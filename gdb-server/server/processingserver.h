#pragma once

// A port's connection processor: reads and writes the client's socket on the main thread and
// hands the requests to an executor on the worker thread (ProcessingThread). The forms are the
// GDB processor (kind 0) and the control processor (kind 1).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class PeerWatch;

class ProcessingServer : public QObject
{
    Q_OBJECT
public:
    enum Kind { Gdb = 0, Control = 1 };
    // A client completes its first request within this long of connecting, and every request
    // within this long of the request's first byte, however slowly it sends. Between requests
    // an established session may stay idle without limit.
    static constexpr int kDefaultRequestDeadlineMs = 30000;
    // How often a session is checked for a client that has closed while the server is not
    // reading its socket.
    static constexpr int kHangUpWatchMs = 20;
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

    void setRequestDeadlineMs(int milliseconds) { m_deadline.setInterval(milliseconds); }
    // The whole answer, framed, for a client that arrives while another is served.
    virtual QByteArray inUseReply() const = 0;
    // Whether that answer waits for the client's first request (gdb reads a reply only after
    // it has sent a packet) rather than leaving at once.
    virtual bool inUseReplyAnswersARequest() const { return false; }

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
    // Called by the form after each read from the client's socket: whether the bytes read so
    // far end inside a request, and how many requests the client has completed in all.
    void noteRequestProgress(bool inRequest, quint64 requestsEnded);
    // Whether the form holds bytes or requests of the client it has not handled yet: then the
    // server, not the client, is the slow side.
    virtual bool hasUnhandledInput() const = 0;
    // The client's closing, watched from any thread; null without a client.
    std::shared_ptr<const PeerWatch> peerWatch() const { return m_peerWatch; }

    // Destroys `executor` on the worker thread after everything queued there before; does not
    // wait. ProcessingThread::release() waits for it.
    static void deleteOnWorkerThread(QObject *executor);

private:
    void slotClientActivity();
    void slotDeadlinePassed();
    void slotWatchHangUp();

    QTimer m_deadline;
    QTimer m_hangUpWatch;
    std::shared_ptr<const PeerWatch> m_peerWatch;
    quint64 m_requestsEnded = 0;
    bool m_inRequest = false;
    bool m_executorCreated = false;
    QPointer<QTcpSocket> m_socket;
    QString m_settingsPath;
    int m_kind;
};

#pragma once

// A port's connection processor: reads and writes the client's socket on the main thread and
// hands the requests to an executor on the worker thread (ProcessingThread). The forms are the
// GDB processor (kind 0) and the control processor (kind 1).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

class ProcessingServer : public QObject
{
    Q_OBJECT
public:
    enum Kind { Gdb = 0, Control = 1 };

    ProcessingServer(const QString &settingsPath, int kind, QObject *parent = nullptr);
    ~ProcessingServer() override;

    // A new client: the form takes the socket, builds its executor on the worker thread, and
    // the executor's initialisation is queued before the client's first request.
    void setSocket(QTcpSocket *socket);
    // The client is gone: the executor is destroyed (blocking until the worker has finished
    // whatever it runs), then the socket is deleted later.
    void closeSession();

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
    // Destroys `executor` on the worker thread and waits for that.
    static void deleteOnWorkerThread(QObject *executor);

private:
    QPointer<QTcpSocket> m_socket;
    QString m_settingsPath;
    int m_kind;
};

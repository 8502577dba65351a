#pragma once

// Runs the server side of TLS handshakes whose ClientHello has come, on a thread of its own: the
// key exchange and the signature of the server's first flight cost about a millisecond each, so
// a flood of them on the main thread would hold up every port's clients, and a handshake that
// completes behind them.
//
// Threads: the main thread calls start() and abort() (each posts its work) and destroys the
// worker; every socket of a running handshake, and the TLS context they share, live on the
// worker's thread. A handshake's end is told through `report`, on the worker's thread: with the
// socket, already moved to `target` (the main thread), when the handshake completed; with null
// when it failed or its client left. A handshake the main thread aborts is not reported.

#include <QObject>
#include <QSslConfiguration>
#include <QThread>

#include <functional>
#include <map>
#include <memory>

class QSslContext;
class QSslSocket;

class HandshakeWorker
{
public:
    using Report = std::function<void(quint64 id, QSslSocket *socket)>;

    HandshakeWorker(const QSslConfiguration &configuration, QThread *target, Report report);
    // Closes the connections of the handshakes still under way, then ends the thread.
    ~HandshakeWorker();
    HandshakeWorker(const HandshakeWorker &) = delete;
    HandshakeWorker &operator=(const HandshakeWorker &) = delete;

    // Starts the handshake `id` on the connected socket `descriptor`, which the worker now owns.
    void start(quint64 id, qintptr descriptor);
    // Ends the handshake `id` and closes its connection, unless it has ended already.
    void abort(quint64 id);

private:
    // Worker's thread only, from here on.
    void run(quint64 id, qintptr descriptor);
    void fail(quint64 id);
    void handOver(quint64 id);
    QSslSocket *take(quint64 id);
    void closeAll();

    const QSslConfiguration m_configuration;
    QThread *const m_target;
    const Report m_report;
    QThread m_thread;
    QObject *m_home; // on m_thread: the context of the work posted to it
    std::map<quint64, QSslSocket *> m_sockets;
    // Made by the first handshake and shared by all later ones: making one (its key loaded and
    // checked) costs several times the handshake itself.
    std::shared_ptr<QSslContext> m_context;
};

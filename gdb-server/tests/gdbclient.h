#pragma once

// A GDB client on loopback for tests whose server runs in the test's own thread: every wait
// runs the event loop, so the server keeps serving while the test waits.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace GdbClient {

// Waits for answers that must come.
constexpr int kAnswerTimeoutMs = 5000;
// Waits for answers that must not come.
constexpr int kSilenceMs = 200;

// "$data#cs", the checksum summed here independently of the server's code.
inline QByteArray frame(const QByteArray &data)
{
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    return '$' + data + '#' + QByteArray::number(sum % 256, 16).rightJustified(2, '0');
}

inline std::unique_ptr<QTcpSocket> connectTo(uint16_t port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; },
                         kAnswerTimeoutMs))
        return nullptr;
    return socket;
}

// Everything that arrives until `expected` has arrived (or the time-out passed). An empty
// `expected` waits kSilenceMs and answers what came meanwhile.
inline QByteArray receive(QTcpSocket &socket, const QByteArray &expected)
{
    QByteArray received;
    if (expected.isEmpty()) {
        QTest::qWait(kSilenceMs);
        return socket.readAll();
    }
    [[maybe_unused]] const bool arrived = QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return received.size() >= expected.size();
            },
            kAnswerTimeoutMs);
    return received;
}

} // namespace GdbClient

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

// What `received` holds once the acknowledgements the server repeats while a request is with its
// worker (one "+" every half second or so, as gdb skips every byte before a packet's "$") are
// taken out: a "+" outside a packet that `expected` has no place for there. Anything else that
// differs is kept, so the comparison still shows it.
inline QByteArray withoutRepeatedAcks(const QByteArray &received, const QByteArray &expected)
{
    QByteArray kept;
    qsizetype next = 0; // in `expected`
    bool inPacket = false;
    for (qsizetype i = 0; i < received.size(); ++i) {
        const char c = received.at(i);
        const bool expectedHere = next < expected.size() && expected.at(next) == c;
        if (!expectedHere && c == '+' && !inPacket)
            continue;
        if (c == '$')
            inPacket = true;
        else if (c == '#')
            inPacket = false;
        kept += c;
        next = expectedHere ? next + 1 : expected.size();
    }
    return kept;
}

// Everything that arrives until `expected` has arrived (or the time-out passed), less the
// server's repeated acknowledgements. An empty `expected` waits kSilenceMs and answers what came
// meanwhile.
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
                return withoutRepeatedAcks(received, expected).size() >= expected.size();
            },
            kAnswerTimeoutMs);
    return withoutRepeatedAcks(received, expected);
}

// The one reply to a request whose text is not known beforehand: what arrives until a packet has
// ended (or `timeoutMs` passed), its acknowledgement and the server's repeats of it given as one
// "+".
inline QByteArray receiveReply(QTcpSocket &socket, int timeoutMs)
{
    QByteArray received;
    [[maybe_unused]] const bool arrived = QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return received.size() >= 4 && received.at(received.size() - 3) == '#';
            },
            timeoutMs);
    const qsizetype packet = received.indexOf('$');
    if (packet > 1 && received.left(packet).count('+') == packet)
        received.remove(0, packet - 1);
    return received;
}

} // namespace GdbClient

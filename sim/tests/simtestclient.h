#pragma once

#include "simendpoint.h"
#include "testwaits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

// A host-side stream link for the tests: every packet travels as a u16 little-endian length
// followed by the packet bytes.
class SimTestClient
{
public:
    explicit SimTestClient(QTcpSocket *socket = nullptr);
    ~SimTestClient();

    bool connectTo(const QHostAddress &address, quint16 port, int timeoutMs = TestWaits::kAnswerMs);
    QTcpSocket &socket() { return *m_socket; }

    void send(const QByteArray &packet);
    // The next packet, or a null array when none arrives within the time-out.
    QByteArray receive(int timeoutMs = TestWaits::kAnswerMs);
    // True when the probe closes the link within the time-out without sending anything more.
    bool waitForClose(int timeoutMs = TestWaits::kAnswerMs);

    // A control request: A0 group command seq 0F len payload 45.
    static QByteArray control(quint8 group, quint8 command, quint16 sequence,
                              const QByteArray &payload = {});
    // The reply the probe is expected to send to it.
    static QByteArray controlReply(quint8 group, quint8 command, quint16 sequence, quint8 status,
                                   const QByteArray &payload = {});

private:
    QTcpSocket *m_socket;
    bool m_ownsSocket;
    QByteArray m_buffer;
};

// An endpoint on the given loopback address with free ports picked by the system.
SimEndpoint loopback(const char *address);

#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <memory>

// Stands between a TLS client and the port, connecting to the port from the address `from`: the
// client's first TLS record (its ClientHello) is passed on at once, the rest of what it sends is
// held until release(), so its handshake stays under way for as long as a test needs, as a slow
// client's does. The port's answers are passed back as they come, and either side's close.
class HeldHandshake
{
public:
    HeldHandshake(const QString &from, uint16_t port)
    {
        m_listener.listen(QHostAddress(QHostAddress::LocalHost));
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this, from, port] {
            m_client.reset(m_listener.nextPendingConnection());
            m_upstream.bind(QHostAddress(from));
            m_upstream.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            QObject::connect(m_client.get(), &QTcpSocket::readyRead, [this] { passOn(); });
            QObject::connect(&m_upstream, &QTcpSocket::readyRead, [this] {
                m_client->write(m_upstream.readAll());
                m_answered = true;
            });
            QObject::connect(&m_upstream, &QTcpSocket::disconnected,
                             [this] { m_client->disconnectFromHost(); });
            QObject::connect(m_client.get(), &QTcpSocket::disconnected,
                             [this] { m_upstream.disconnectFromHost(); });
        });
    }

    uint16_t port() const { return m_listener.serverPort(); }

    // The port's first answer (its part of the handshake) has been passed back to the client.
    bool answered() const { return m_answered; }

    // The ClientHello has been handed to the port's side of the connection.
    bool helloPassedOn() const
    {
        return m_helloPassedOn && m_upstream.state() == QAbstractSocket::ConnectedState
                && m_upstream.bytesToWrite() == 0;
    }

    void release()
    {
        m_released = true;
        passOn();
    }

private:
    void passOn()
    {
        m_held += m_client->readAll();
        if (!m_helloPassedOn && m_held.size() >= kRecordHeaderBytes) {
            const int recordBytes = kRecordHeaderBytes
                    + (quint8(m_held.at(3)) << 8 | quint8(m_held.at(4)));
            if (m_held.size() >= recordBytes) {
                m_upstream.write(m_held.left(recordBytes));
                m_held.remove(0, recordBytes);
                m_helloPassedOn = true;
            }
        }
        if (m_released && m_helloPassedOn && !m_held.isEmpty()) {
            m_upstream.write(m_held);
            m_held.clear();
        }
    }

    // A TLS record: type, version (2 bytes), length (2 bytes, big-endian), then the record.
    static constexpr int kRecordHeaderBytes = 5;

    QTcpServer m_listener;
    std::unique_ptr<QTcpSocket> m_client;
    QTcpSocket m_upstream;
    QByteArray m_held;
    bool m_helloPassedOn = false;
    bool m_released = false;
    bool m_answered = false;
};


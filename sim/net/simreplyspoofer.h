#pragma once

#include <QHostAddress>

#include <atomic>

class SimNetworkProbe;

// Another local user who answers as the probe: a UDP socket on a loopback address of its own
// that sends whoever asks the probe over UDP copies of the probe's replies, from its own address
// and before the probe's replies leave. Every public member may be called from any thread; the
// probe must outlive the spoofer.
class SimReplySpoofer
{
public:
    // Binds a port the system picks on `address`; `copies` of every reply go out.
    SimReplySpoofer(SimNetworkProbe &probe, const QHostAddress &address, int copies = 2);
    ~SimReplySpoofer();
    SimReplySpoofer(const SimReplySpoofer &) = delete;
    SimReplySpoofer &operator=(const SimReplySpoofer &) = delete;

    bool isBound() const { return m_port != 0; }
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    // Datagrams sent so far.
    int sentCount() const { return m_sent; }

private:
    SimNetworkProbe &m_probe;
    QHostAddress m_address;
    int m_copies;
    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<int> m_sent{0};
};

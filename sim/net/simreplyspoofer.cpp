/*
 * Sends forged duplicates of a simulated probe's UDP replies. The constructor binds an IPv4
 * datagram socket and only then registers an observer with the probe, which hands over each
 * request's peer and replies. The observer sends the copies straight to that peer on the thread
 * that calls it. The destructor unhooks the observer before it closes the socket.
 */
#include "simreplyspoofer.h"

#include "simnetworkprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in socketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(address.toIPv4Address());
    return out;
}
} // namespace

SimReplySpoofer::SimReplySpoofer(SimNetworkProbe &probe, const QHostAddress &address, int copies)
    : m_probe(probe)
    , m_address(address)
    , m_copies(copies)
{
    // A plain socket rather than a QUdpSocket: the copies leave from the probe's I/O thread, in
    // the middle of its handling of the request, so that they arrive before its own replies.
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    sockaddr_in local = socketAddress(address, 0);
    socklen_t length = sizeof local;
    // Port 0 lets the system choose, so getsockname reads the chosen port back into `local`. On
    // failure m_port stays 0 and no observer is set.
    if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0
        || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return;
    }
    m_port = ntohs(local.sin_port);
    m_probe.setUdpObserver(
            [this](const QHostAddress &peer, quint16 peerPort, const QList<QByteArray> &replies) {
                const sockaddr_in to = socketAddress(peer, peerPort);
                for (const QByteArray &reply : replies) {
                    for (int i = 0; i < m_copies; ++i) {
                        // Only datagrams taken whole are counted: three replies with two copies
                        // each add 6.
                        if (::sendto(m_socket, reply.constData(), size_t(reply.size()), 0,
                                     reinterpret_cast<const sockaddr *>(&to), sizeof to)
                            == reply.size())
                            ++m_sent;
                    }
                }
            });
}

SimReplySpoofer::~SimReplySpoofer()
{
    if (m_socket < 0)
        return;
    // The setter waits out a running observer, so no sendto can use the descriptor after it is
    // closed.
    m_probe.setUdpObserver({});
    ::close(m_socket);
}

#pragma once

// Whether a client has closed its end of a connection, seen by the kernel's state of the socket
// rather than by reading: the server may have stopped reading (to bound what it holds) with the
// client's later requests still unread ahead of its close.
//
// A watch keeps its own duplicate of the connection's descriptor, so any thread may ask it while
// the main thread closes the socket; the duplicate closes with the watch.

#include <QtGlobal>

class PeerWatch
{
public:
    explicit PeerWatch(qintptr descriptor);
    ~PeerWatch();
    PeerWatch(const PeerWatch &) = delete;
    PeerWatch &operator=(const PeerWatch &) = delete;

    // From any thread: the client has closed or reset the connection (also when the server has
    // not yet read what it sent before that). True when the descriptor could not be watched.
    bool hasHungUp() const;

    // The same for a descriptor the caller keeps open while it asks.
    static bool hasHungUp(qintptr descriptor);

private:
    int m_descriptor = -1;
};

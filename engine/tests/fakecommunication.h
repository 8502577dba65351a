#pragma once

// A scripted transport for the packet layer's tests: records every write and read in order and
// answers from a responder that sees each written packet.

#include "link/transport/communication.h"

#include <QQueue>
#include <functional>

class FakeCommunication : public Communication
{
public:
    // Gets each written packet; returns the link packets the probe sends back for it.
    using Responder = std::function<QList<QByteArray>(const QByteArray &written)>;

    struct Event
    {
        enum Kind { Write, Read } kind;
        QByteArray bytes; // written bytes, or the packet a read handed over
        int length = 0; // the length a read was asked for
    };

    FakeCommunication(int packetSize, uint8_t window)
        : Communication(packetSize, window)
    { }

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    void setOpen(bool open) { m_open = open; }
    // The next write fails (as on an unplugged device or a dropped connection).
    void failWrites(bool fail) { m_failWrites = fail; }
    // Reads report the link lost.
    void loseLinkOnRead(bool lose) { m_loseLink = lose; }
    // Queues packets as if they had arrived unasked.
    void queueIncoming(const QByteArray &packet) { m_incoming.enqueue(packet); }

    const QList<Event> &events() const { return m_events; }
    QList<QByteArray> written() const
    {
        QList<QByteArray> packets;
        for (const Event &event : m_events) {
            if (event.kind == Event::Write)
                packets << event.bytes;
        }
        return packets;
    }
    // The order of writes and reads that handed over a packet, e.g. "WWRR".
    QString pattern() const
    {
        QString text;
        for (const Event &event : m_events) {
            if (event.kind == Event::Write)
                text += QLatin1Char('W');
            else if (!event.bytes.isEmpty())
                text += QLatin1Char('R');
        }
        return text;
    }
    int readCalls() const
    {
        int calls = 0;
        for (const Event &event : m_events)
            calls += event.kind == Event::Read ? 1 : 0;
        return calls;
    }
    int pendingReplies() const { return int(m_incoming.size()); }
    void clearEvents() { m_events.clear(); }

    bool isReady() override { return true; }
    bool isLoaded() override { return true; }
    bool open(const TSelectedDevice &, int) override { return m_open = true; }
    int write(QByteArray data, bool) override
    {
        if (!m_open || m_failWrites)
            return -1;
        m_events.append({Event::Write, data, 0});
        if (m_responder) {
            for (const QByteArray &reply : m_responder(data))
                m_incoming.enqueue(reply);
        }
        return int(data.size());
    }
    int read(QByteArray &into, int length) override
    {
        if (!m_open || m_loseLink) {
            m_events.append({Event::Read, QByteArray(), length});
            return -1;
        }
        into = m_incoming.isEmpty() ? QByteArray() : m_incoming.dequeue();
        m_events.append({Event::Read, into, length});
        return int(into.size());
    }
    bool isOpen() override { return m_open; }
    void close() override { m_open = false; }
    int reservedOperation() override { return 0; }
    int scan(QList<ProgDeviceListItem> &, uint16_t) override { return 0; }
    DEVICE_LINK_STATE getLinkState(TSelectedDevice &) override { return DEVICE_LINK_AVAILABLE; }
    int discardReceived() override
    {
        const int dropped = int(m_incoming.size());
        m_incoming.clear();
        return dropped;
    }

private:
    Responder m_responder;
    QQueue<QByteArray> m_incoming;
    QList<Event> m_events;
    bool m_open = true;
    bool m_failWrites = false;
    bool m_loseLink = false;
};

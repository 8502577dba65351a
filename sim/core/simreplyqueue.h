#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Replies of one link waiting for their departure time. A reply is due no earlier than its own
// request's arrival plus the link latency, so replies to requests in flight overlap instead of
// adding up; they still leave in request order, as a stream link delivers them.
class SimReplyQueue
{
public:
    enum class Action { Send, CloseLink, CloseAllLinks, RestartProbe };

    struct Item
    {
        qint64 dueNs = 0;
        Action action = Action::Send;
        QByteArray packet;
        // Set on the last packet of a request's reply: once it has left, that request is no
        // longer in flight.
        bool endsReply = false;
        // Destination of a datagram reply; empty on stream links.
        QString peerAddress;
        quint16 peerPort = 0;
    };

    void push(const Item &item);
    bool isEmpty() const;
    // Departure time of the head; the queue keeps request order, so later items wait for it.
    qint64 nextDueNs() const;
    // Removes and returns, in order, the items at the head that are due at nowNs.
    QList<Item> takeDue(qint64 nowNs);
    // Interval for a millisecond timer that wakes the link for the head: the whole milliseconds
    // before its due time, then zero-interval wake-ups through the last fraction. Rounding up
    // instead would make every reply late by up to a millisecond plus the timer's own slack, and a
    // nominal 1 ms link would answer in about 1.5 ms.
    int timerIntervalMs(qint64 nowNs) const;
    void clear();

private:
    QList<Item> m_items;
};

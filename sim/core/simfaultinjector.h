#pragma once

#include "simfault.h"

#include <QList>
#include <QMutex>

// Keeps the injected faults of one probe and applies them to replies. Its own lock guards the
// list, so a fault may be injected from any thread, also from a simulated part's hook while the
// probe handles a request: the fault then applies from that request's reply on.
class SimFaultInjector
{
public:
    void inject(const SimFault &fault);
    void clear();
    bool isEmpty() const;

    // Applies every fault that matches request to the logical (unfragmented) reply.
    void apply(SimLinkKind link, const QByteArray &request, QByteArray &reply, SimReplyBatch &batch,
               bool &duplicate);

private:
    static void applyOne(const SimFault &fault, QByteArray &reply, SimReplyBatch &batch,
                         bool &duplicate);

    mutable QMutex m_mutex;
    QList<SimFault> m_faults;
};

#pragma once

#include "simfault.h"

#include <QList>

// Keeps the injected faults of one probe and applies them to replies. Not thread-safe on its
// own; the probe core guards it.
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

    QList<SimFault> m_faults;
};

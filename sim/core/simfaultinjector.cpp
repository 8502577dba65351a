/*
 * Holds a list of faults and changes a finished reply according to those whose filter matches the
 * request. Matching faults act in the order they were injected, each on the result of the one
 * before. Delay, link closing and duplication are passed out through the batch and the flag, while
 * the other kinds edit the reply bytes directly.
 */
#include "simfaultinjector.h"

#include <QtEndian>

namespace {
constexpr quint8 kControlLead = 0xA0;
constexpr int kControlHeaderSize = 8;
} // namespace

void SimFaultInjector::inject(const SimFault &fault)
{
    QMutexLocker lock(&m_mutex);
    // A count of 0 must stay out of the list: apply() removes a fault when its count drops to 0,
    // so one that starts there would stay until cleared.
    if (fault.count != 0)
        m_faults.append(fault);
}

void SimFaultInjector::clear()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

bool SimFaultInjector::isEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_faults.isEmpty();
}

void SimFaultInjector::apply(SimLinkKind link, const QByteArray &request, QByteArray &reply,
                             SimReplyBatch &batch, bool &duplicate)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (!it->filter.matches(link, request)) {
            ++it;
            continue;
        }
        applyOne(*it, reply, batch, duplicate);
        // A negative count skips the decrement and so lasts until clear(). A count of 2 serves two
        // matching requests and is then erased.
        if (it->count > 0 && --it->count == 0)
            it = m_faults.erase(it);
        else
            ++it;
    }
}

void SimFaultInjector::applyOne(const SimFault &fault, QByteArray &reply, SimReplyBatch &batch,
                                bool &duplicate)
{
    // Worked out anew for each fault, since an earlier one may have cut the reply. At least 8
    // bytes means the header offsets used below exist.
    const bool isControl
            = reply.size() >= kControlHeaderSize && quint8(reply.at(0)) == kControlLead;
    switch (fault.kind) {
    case SimFault::Kind::DropReply:
        reply.clear();
        break;
    case SimFault::Kind::DelayReply:
        // Delays add up: two faults of 100 give 200 ms.
        batch.delayMs += fault.value;
        break;
    case SimFault::Kind::TruncateReply:
        if (fault.value < reply.size())
            reply.truncate(qMax(0, fault.value));
        break;
    case SimFault::Kind::DuplicateReply:
        duplicate = true;
        break;
    case SimFault::Kind::WrongSequence:
        if (isControl) {
            // The sum is cut to 16 bits, so 0xFFFF becomes 0.
            const quint16 sequence = qFromLittleEndian<quint16>(reply.constData() + 3);
            qToLittleEndian<quint16>(quint16(sequence + 1), reply.data() + 3);
        }
        break;
    case SimFault::Kind::WrongEcho:
        if (isControl)
            reply[2] = char(quint8(reply.at(2)) ^ 0xFF);
        else if (!reply.isEmpty())
            reply[0] = char(quint8(reply.at(0)) ^ 0xFF);
        break;
    case SimFault::Kind::ForceStatus:
        if (isControl)
            reply[5] = char(fault.value);
        else if (reply.size() >= 2)
            reply[1] = char(fault.value);
        break;
    case SimFault::Kind::ShortenPayload:
        // A well-formed reply that simply carries less: header, value payload bytes, end byte.
        if (isControl && fault.value >= 0 && fault.value < reply.size() - kControlHeaderSize - 1) {
            // With a 10-byte payload the reply has 19 bytes; a value of 4 cuts it to 12, sets the
            // length to 4 and puts the saved end byte back, 13 in all.
            const QByteArray end = reply.right(1);
            reply.truncate(kControlHeaderSize + fault.value);
            qToLittleEndian<quint16>(quint16(fault.value), reply.data() + 6);
            reply.append(end);
        }
        break;
    case SimFault::Kind::CloseConnection:
        reply.clear();
        batch.closeLink = true;
        break;
    }
}

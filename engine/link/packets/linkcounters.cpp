#include "link/packets/linkcounters.h"

#include <QTime>

#include <atomic>

namespace {

// Seeded once when the library is loaded from the time of day, so that two runs in a row do not
// start with the same sequence numbers (0 when the clock gives no valid time).
uint16_t initialSequence()
{
    const QTime now = QTime::currentTime();
    return now.isValid() ? static_cast<uint16_t>(now.msecsSinceStartOfDay() & 0xFFFF) : 0;
}

std::atomic<uint16_t> s_nextSequence{initialSequence()};
std::atomic<int> s_transferCount{0};

} // namespace

uint16_t LinkCounters::takeSequence()
{
    return s_nextSequence.fetch_add(1);
}

uint16_t LinkCounters::nextSequence()
{
    return s_nextSequence.load();
}

void LinkCounters::setNextSequence(uint16_t sequence)
{
    s_nextSequence.store(sequence);
}

int LinkCounters::transferCount()
{
    return s_transferCount.load();
}

void LinkCounters::resetTransferCount()
{
    s_transferCount.store(0);
}

void LinkCounters::countTransfer()
{
    s_transferCount.fetch_add(1);
}

/*
 * Counts from construction on, so a reading before the first restart is valid.
 */
#include "arm/target/elapsedclock.h"

ElapsedClock::ElapsedClock()
{
    m_timer.start();
}

ElapsedClock::~ElapsedClock() = default;

void ElapsedClock::restart()
{
    m_timer.restart();
}

qint64 ElapsedClock::elapsedMs()
{
    return m_timer.elapsed();
}

/*
 * Counts finished units and emits a percentage when the count reaches the next threshold; reset
 * must come first, since a zero total emits nothing.
 */
#include "base/progressupdater.h"

#include <algorithm>

ProgressUpdater::ProgressUpdater(int steps)
    : QObject(nullptr)
    , m_steps(static_cast<uint32_t>(std::max(steps, 1)))
{ }

void ProgressUpdater::reset(int total)
{
    m_total = static_cast<uint32_t>(total);
    m_done = 0;
    m_stepSize = m_total / m_steps;
    if (m_stepSize == 0)
        m_stepSize = m_total % m_steps; // fewer units than steps: one step of the whole total
    m_nextThreshold = m_stepSize;
    emit signalUpdateProgress(0);
}

void ProgressUpdater::addProgress(int n)
{
    m_done += static_cast<uint32_t>(n);
    if (m_done < m_nextThreshold || m_total == 0 || m_nextThreshold == 0)
        return;
    // The threshold is reported, not the count: with 200 units in 10 steps, a first call of 45
    // emits 10.
    const double percent = static_cast<double>(m_nextThreshold) * 100.0 / m_total;
    emit signalUpdateProgress(std::min(static_cast<int>(percent), 100));
    m_nextThreshold += m_stepSize;
}

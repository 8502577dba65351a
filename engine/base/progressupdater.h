#pragma once

#include "base/brisktapcore_global.h"

#include <QObject>

// Turns a running count of work units against a known total into at most `steps` percentage
// emissions, so a long operation reports a handful of steps instead of one signal per chunk.
class BRISKTAP_CORE_EXPORT ProgressUpdater : public QObject
{
    Q_OBJECT
public:
    // A step count below 1 is taken as 1.
    explicit ProgressUpdater(int steps);

    // Starts a new operation of `total` units and emits 0.
    void reset(int total);
    // Adds `n` units done. Emits at most one percentage per call: a call that passes several
    // thresholds emits the first, and later calls catch up one threshold each.
    void addProgress(int n);

signals:
    void signalUpdateProgress(int percent);

private:
    uint32_t m_steps;
    uint32_t m_total = 0;
    uint32_t m_stepSize = 0;
    uint32_t m_done = 0;
    uint32_t m_nextThreshold = 0;
};

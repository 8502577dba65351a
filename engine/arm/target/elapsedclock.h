#pragma once

#include "base/brisktapcore_global.h"

#include <QElapsedTimer>

// The elapsed-time source behind the time limits of the target code. The engine uses the
// monotonic clock; a test puts another in its place to run a limit of tens of seconds out at
// once, the limits themselves staying what they are.
class BRISKTAP_CORE_EXPORT ElapsedClock
{
public:
    ElapsedClock();
    virtual ~ElapsedClock();
    ElapsedClock(const ElapsedClock &) = delete;
    ElapsedClock &operator=(const ElapsedClock &) = delete;

    virtual void restart();
    // Milliseconds since the last restart.
    virtual qint64 elapsedMs();

private:
    QElapsedTimer m_timer;
};

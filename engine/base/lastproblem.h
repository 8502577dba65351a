#pragma once

#include "base/brisktapcore_global.h"

#include <QString>

// Why the engine refused the last operation called on this thread, in words a user reads ("the
// target voltage 5.00 V is outside the part's range of 1.60 V to 3.60 V"), beside the status the
// operation returned. Every operation of the engine starts with none; the code that refuses
// records its reason where it knows it. The front ends read it right after a failed call, on
// the thread that made the call: the flat functions through GetLastProblem, the GDB server in
// its error texts, the runners in their log lines. Empty when the refusal gave no reason.
namespace LastProblem {

BRISKTAP_CORE_EXPORT void set(const QString &text);
BRISKTAP_CORE_EXPORT void clear();
BRISKTAP_CORE_EXPORT QString text();

// `line` with the reason of the last refusal after it, as " (reason)"; `line` alone when there
// is none.
BRISKTAP_CORE_EXPORT QString appendedTo(const QString &line);

// The reason every family gives for a target supply outside the part's range (status 10).
BRISKTAP_CORE_EXPORT QString targetVoltageOutside(float volts, float minimum, float maximum);

} // namespace LastProblem

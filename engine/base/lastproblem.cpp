#include "base/lastproblem.h"

namespace {
// One per thread: operations on other threads (a runner, the device monitor) neither see nor
// wipe the reason of this thread's last call.
thread_local QString t_problem;
} // namespace

namespace LastProblem {

void set(const QString &text)
{
    t_problem = text;
}

void clear()
{
    t_problem.clear();
}

QString text()
{
    return t_problem;
}

QString appendedTo(const QString &line)
{
    if (t_problem.isEmpty())
        return line;
    return line + QStringLiteral(" (") + t_problem + QLatin1Char(')');
}

QString targetVoltageOutside(float volts, float minimum, float maximum)
{
    return QStringLiteral("the target voltage %1 V is outside the part's range of %2 V to %3 V")
            .arg(double(volts), 0, 'f', 2)
            .arg(double(minimum), 0, 'f', 2)
            .arg(double(maximum), 0, 'f', 2);
}

} // namespace LastProblem

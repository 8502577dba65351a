#include "base/operationstop.h"

#include <atomic>

namespace {

std::atomic_bool g_requested{false};
static_assert(std::atomic_bool::is_always_lock_free, "set from a signal handler");
// Operations of other threads (a device monitor) are not stopped by a request for this one's.
thread_local bool t_stoppable = false;

} // namespace

namespace OperationStop {

void request() noexcept
{
    g_requested.store(true);
}

bool isStopping()
{
    return t_stoppable && g_requested.load();
}

Scope::Scope()
{
    g_requested.store(false);
    t_stoppable = true;
}

Scope::~Scope()
{
    t_stoppable = false;
    g_requested.store(false);
}

bool Scope::wasStopped() const
{
    return g_requested.load();
}

} // namespace OperationStop

#include "base/operationstop.h"

#include <atomic>

namespace {

std::atomic_bool g_requested{false};
static_assert(std::atomic_bool::is_always_lock_free, "set from a signal handler");
// Operations of other threads (a device monitor) are not stopped by a request for this one's.
thread_local bool t_stoppable = false;
// Whether the operation the thread runs has been refused an exchange for the request.
thread_local bool t_cutShort = false;

} // namespace

namespace OperationStop {

void request() noexcept
{
    g_requested.store(true);
}

void discard() noexcept
{
    g_requested.store(false);
}

bool isStopping()
{
    return t_stoppable && g_requested.load();
}

bool refusesExchange()
{
    const bool stopping = isStopping();
    if (stopping)
        t_cutShort = true;
    return stopping;
}

Scope::Scope()
{
    // A request kept from between the steps is not dropped here: the operation takes it at its
    // first exchange.
    t_cutShort = false;
    t_stoppable = true;
}

Scope::~Scope()
{
    t_stoppable = false;
    t_cutShort = false;
    g_requested.store(false);
}

bool Scope::wasStopped() const
{
    return g_requested.load();
}

bool Scope::wasCutShort() const
{
    return t_cutShort;
}

} // namespace OperationStop

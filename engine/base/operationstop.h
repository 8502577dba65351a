#pragma once

#include "base/brisktapcore_global.h"

// A host's request to stop the long target operation under way (a chip read, write, verify or
// blank check) before its end, as a user's Ctrl-C asks: the operation meets the request at its
// next exchange with the probe, which then fails at once without being sent, so the operation
// ends within one exchange and fails with its own status. The request is kept only while such an
// operation runs, and is spent when it ends: the steps after it (letting the target go,
// disconnecting) run as usual. A request while none runs is dropped.
namespace OperationStop {

// From any thread, and from a signal handler: it only stores a lock-free flag.
BRISKTAP_CORE_EXPORT void request() noexcept;

// Whether the operation the calling thread runs has been asked to stop. A failure it meets
// then is the stop's own, which the operation's result reports: it is not logged as one.
BRISKTAP_CORE_EXPORT bool isStopping();

// isStopping, for the exchange with the probe the caller is about to make: when it is, the
// exchange is not made, and the operation's scope keeps that it was cut short.
BRISKTAP_CORE_EXPORT bool refusesExchange();

// The calling thread runs a stoppable operation while a Scope lives.
class BRISKTAP_CORE_EXPORT Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    // Whether a request came while the scope lived.
    bool wasStopped() const;
    // Whether the operation was refused an exchange for the request: it did not run to its
    // end, whatever it made of the refusal (a verify that compared what it could not read).
    bool wasCutShort() const;
};

} // namespace OperationStop

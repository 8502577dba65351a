#pragma once

#include "base/brisktapcore_global.h"

// A host's request to stop the long target operation under way (a chip read, write, verify or
// blank check) before its end, as a user's Ctrl-C asks: the operation meets the request at its
// next exchange with the probe, which then fails at once without being sent, so the operation
// ends within one exchange and fails with its own status. A request that comes while none runs
// (between two steps of a procedure, or as one starts) is kept for the next one, which meets it
// at its first exchange. The request is spent when that operation ends: the steps after it
// (letting the target go, disconnecting) run as usual. A target connect starts a procedure
// afresh: a request still kept then is dropped.
namespace OperationStop {

// From any thread, and from a signal handler: it only stores a lock-free flag.
BRISKTAP_CORE_EXPORT void request() noexcept;

// Whether the operation the calling thread runs has been asked to stop. A failure it meets
// then is the stop's own, which the operation's result reports: it is not logged as one.
BRISKTAP_CORE_EXPORT bool isStopping();

// isStopping, for the exchange with the probe the caller is about to make: when it is, the
// exchange is not made, and the operation's scope keeps that it was cut short.
BRISKTAP_CORE_EXPORT bool refusesExchange();

// Drops a request that no operation has met yet.
BRISKTAP_CORE_EXPORT void discard() noexcept;

// The calling thread runs a stoppable operation while a Scope lives; a request kept from before
// it began is the scope's own. Its end spends the request.
class BRISKTAP_CORE_EXPORT Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    // Whether a request came before the scope ended, while it lived or before it began.
    bool wasStopped() const;
    // Whether the operation was refused an exchange for the request: it did not run to its
    // end, whatever it made of the refusal (a verify that compared what it could not read).
    bool wasCutShort() const;
};

} // namespace OperationStop

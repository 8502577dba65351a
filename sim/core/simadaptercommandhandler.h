#pragma once

#include "simadaptercontext.h"

#include <QByteArray>
#include <QtGlobal>

// Answers debug-adapter commands (the packets that are not control packets). The probe core asks
// the handlers installed for the link's connected port first, then those installed for every
// port, then its built-in simple commands; the first handler that takes a command answers it.
// Handlers run under the core's lock and must not call back into the core.
class SimAdapterCommandHandler
{
public:
    virtual ~SimAdapterCommandHandler() = default;

    // command: the command bytes, command id first (a queue lead byte already removed).
    // Returns false when this handler does not take the command; reply is then ignored.
    virtual bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                               QByteArray &reply)
            = 0;

    // The link has closed (its socket dropped, or the front let it go). A handler that keeps
    // state per link drops that link's state here; the core has already released the link's
    // connected port and the interface lock it held. Called once per installed handler, under
    // the core's lock.
    virtual void linkClosed(int linkId) { Q_UNUSED(linkId); }
};

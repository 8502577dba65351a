#ifndef SIMADAPTERCOMMANDHANDLER_H
#define SIMADAPTERCOMMANDHANDLER_H

#include "simadaptercontext.h"

#include <QByteArray>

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
};

#endif // SIMADAPTERCOMMANDHANDLER_H

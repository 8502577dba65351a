#pragma once

#include "brisktapnetwork_global.h"

#include <QString>

class QThread;

// Threads with an event loop that serves their objects' events (queued calls, socket notifiers,
// timers) also in a process that has no Qt application object, as when an outside host program
// calls the engine's flat functions: a plain QThread drops every event there.
class BRISKTAP_NETWORK_EXPORT NetworkIoThread
{
public:
    // A new thread, already running its event loop.
    static QThread *start(const QString &name);
    // Ends the thread's event loop, waits for it and deletes it.
    static void stop(QThread *thread);
};

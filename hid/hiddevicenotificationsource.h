#pragma once

#include "hidportlibrary_global.h"

// Where device watchers hear of arrivals and removals where the system has no device-change
// window: a udev monitor on the hidraw subsystem when udev runs, else polling the enumeration.
// The process has one source; it is started by the first watcher and runs in a thread of its own,
// so the watcher's thread needs no event loop for it, and lives as long as the process.
class HID_PORT_LIBRARY_EXPORT HidDeviceNotificationSource
{
public:
    enum class Kind { Automatic, None, Udev, EnumerationPoll };

    // The source start() will choose; Automatic unless set. Set before the first watcher. None
    // leaves watchers to events posted with UsbHidDeviceWatcher::postDeviceEvent (tests).
    static void setPreferredKind(Kind kind);

    // Starts the source once and says which one runs (None when none could).
    static Kind start();
    static Kind activeKind();
};

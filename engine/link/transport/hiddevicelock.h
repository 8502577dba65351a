#pragma once

#include "base/brisktapcore_global.h"

#include <QString>

// An advisory exclusive lock on a HID device node, held while a USB link to the probe is open.
// HID nodes on Linux open for any number of programs at once, so the lock is how the holders of
// the probe's link see one another: a program that finds the node locked knows another holds the
// link. Where the system has no advisory locks nothing is ever locked.
class BRISKTAP_CORE_EXPORT HidDeviceLock
{
public:
    enum class Result {
        Locked, // this object now holds the lock
        Busy, // another holder has it
        Unavailable, // the node cannot be opened for locking (no such file, no rights)
    };

    HidDeviceLock() = default;
    ~HidDeviceLock();
    HidDeviceLock(const HidDeviceLock &) = delete;
    HidDeviceLock &operator=(const HidDeviceLock &) = delete;

    // Takes the lock on the node at path without waiting; a lock held before is given up first.
    Result tryLock(const QString &path);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    // Whether another holder has the lock on the node at path; looks without taking it.
    static bool isHeldElsewhere(const QString &path);

private:
    int m_fd = -1;
};

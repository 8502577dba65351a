#pragma once

#include "base/brisktapcore_global.h"

#include <functional>

// The one wait of the PIC code: entry and exit sequences, reset pulses and settle times all wait
// through here. By default it sleeps the calling thread; tests put a recorder in its place, so
// that they can check the waits asked for and run without them.
class BRISKTAP_CORE_EXPORT PicDelay
{
public:
    using Function = std::function<void(int milliseconds)>;

    static void wait(int milliseconds);
    // A wait shorter than a millisecond (a probe round trip takes about as long): slept by
    // default, skipped while a test's function is in place.
    static void waitMicroseconds(int microseconds);
    // Replaces the wait for the whole process; an empty function restores the real sleep.
    // Returns the function that was in place.
    static Function setFunction(Function function);
};

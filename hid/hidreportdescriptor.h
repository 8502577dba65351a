#pragma once

#include "hidportlibrary_global.h"

#include <QByteArray>

// Reading of a HID report descriptor (HID 1.11, section 6.2.2).
class HID_PORT_LIBRARY_EXPORT HidReportDescriptor
{
public:
    // The length in bytes of the longest input report, without its report id byte; 0 when the
    // descriptor declares no input. Damaged or truncated items end the reading.
    static int maxInputReportLength(const QByteArray &descriptor);
};

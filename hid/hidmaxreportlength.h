#pragma once

#include "hidportlibrary_global.h"

#include <hidapi.h>

// The open device's input report length without the report id byte (the length the system's
// HID capabilities give, which counts that byte, minus 1); 0 for a null handle or when the
// device's report descriptor cannot be read.
extern "C" HID_PORT_LIBRARY_EXPORT int hid_get_max_report_length(hid_device *device);

/*
 * Gives C callers the input report length from the current backend.
 */
#include "hidmaxreportlength.h"

#include "hidbackend.h"

extern "C" int hid_get_max_report_length(hid_device *device)
{
    return device ? HidBackend::current()->getMaxInputReportLength(device) : 0;
}

#pragma once

#include <QString>

// Reads a numbered USB string descriptor with a control transfer on endpoint 0. The device is
// opened but no interface is claimed, so the kernel's HID driver keeps the device.
class UsbStringDescriptorReader
{
public:
    // The string of that index in the device's first language; a null text on any failure.
    static QString read(int bus, int address, int index);
};

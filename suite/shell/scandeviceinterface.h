#pragma once

#include <QtPlugin>

class QWidget;

// What the suite asks of the probe scan plug-in: its two pages and the requests to show them.
// Shared by the suite and the plug-in; the order of the operations is part of the contract.
class ScanDeviceInterface
{
public:
    virtual ~ScanDeviceInterface() = default;
    // The probe choice page, or null once it no longer exists.
    virtual QWidget *getProgWidget() = 0;
    // The probe firmware update page, or null when there is none (any more).
    virtual QWidget *getBootloaderWidget() = 0;
    virtual void slotShowBootloaderWidget() = 0;
    virtual void slotShowProgWidget() = 0;
};

#define ScanDeviceInterface_iid "org.qforge.Qt.ScanDeviceInterface"
Q_DECLARE_INTERFACE(ScanDeviceInterface, ScanDeviceInterface_iid)

#pragma once

#include <QtPlugin>

class QWidget;

// What the suite asks of the probe configuration plug-in. Shared by the suite and the plug-in;
// the order of the operations is part of the contract.
class DeviceConfigInterface
{
public:
    virtual ~DeviceConfigInterface() = default;
    // The configuration page, or null once it no longer exists.
    virtual QWidget *getWidget() = 0;
    virtual void slotShowWidget() = 0;
};

#define DeviceConfigInterface_iid "org.qforge.Qt.DeviceConfigInterface"
Q_DECLARE_INTERFACE(DeviceConfigInterface, DeviceConfigInterface_iid)

#pragma once

#include <QString>
#include <QtPlugin>

class HalvaneInterface;
class QObject;
class QWidget;

// The info text of the overlay the power pages show while no known power module is there. Every
// unit that includes this header holds its own copy.
static const QString UnknownPowerModuleText = QStringLiteral("Unknown power module.");

// What the suite asks of the power plug-in. Shared by the suite and the plug-in; the order of the
// operations is part of the contract. The plug-in's root object declares the two signals and the
// six slots below as its own signals and slots, in this order, so they can also be reached by
// their signatures.
class PowerInterface
{
public:
    virtual ~PowerInterface() = default;
    // The current power module's pages, each null when the module has no such page.
    virtual QWidget *getInputsWidget() = 0;
    virtual QWidget *getOutputsWidget() = 0;
    virtual QWidget *getOptionsWidget() = 0;
    virtual QWidget *getUpdateWidget() = 0;
    virtual QWidget *getNotificationWidget() = 0;
    virtual void setHalvane(HalvaneInterface *engine) = 0;
    // Connects the current module's notification signal to `member` of `receiver`.
    virtual void connectPowerNotification(QObject *receiver, const char *member) = 0;

    // Signals.
    virtual void signalMonitoringActive(bool active) = 0;
    virtual void signalNumberOfNotificationsChanged(int count) = 0;

    // Slots.
    virtual void slotDeviceChangedStatus(bool exists) = 0;
    virtual void slotShowInputsWidget() = 0;
    virtual void slotShowOutputsWidget() = 0;
    virtual void slotShowOptionsWidget() = 0;
    virtual void slotShowNotificationWidget() = 0;
    virtual void slotShowUpdateWidget() = 0;
};

#define PowerInterface_iid "org.qforge.Qt.PowerInterface"
Q_DECLARE_INTERFACE(PowerInterface, PowerInterface_iid)

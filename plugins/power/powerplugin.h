#pragma once

#include "powerinterface.h"

#include <QObject>
#include <QPointer>

class PowerDriver;
class UtilsSidebar;

// The power plug-in's root object: finds out which power module the selected probe carries,
// keeps one driver that matches it, registers the driver's pages under the sidebar's power item
// and relays the driver's monitoring state and notification count to the host.
class PowerPlugin : public QObject, public PowerInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PowerInterface_iid)
    Q_INTERFACES(PowerInterface)

public:
    PowerPlugin();
    ~PowerPlugin() override;

    QWidget *getInputsWidget() override;
    QWidget *getOutputsWidget() override;
    QWidget *getOptionsWidget() override;
    QWidget *getUpdateWidget() override;
    QWidget *getNotificationWidget() override;
    void setHalvane(HalvaneInterface *engine) override;
    void connectPowerNotification(QObject *receiver, const char *member) override;

    PowerDriver *currentDriver() const { return driver; }
    int currentModuleType() const { return moduleType; }

signals:
    void signalMonitoringActive(bool active) override;
    void signalNumberOfNotificationsChanged(int count) override;

public slots:
    void slotDeviceChangedStatus(bool exists) override;
    void slotShowInputsWidget() override;
    void slotShowOutputsWidget() override;
    void slotShowOptionsWidget() override;
    void slotShowNotificationWidget() override;
    void slotShowUpdateWidget() override;

private:
    void reloadDriver();

    PowerDriver *driver = nullptr;
    int moduleType = 1;
    HalvaneInterface *halvane;
    UtilsSidebar *sidebar;
    QPointer<QWidget> inputsPage;
    QPointer<QWidget> outputsPage;
    QPointer<QWidget> optionsPage;
    QPointer<QWidget> notificationPage;
};

#pragma once

#include "deviceconfiginterface.h"

#include <QObject>
#include <QPointer>

class UtilsSidebar;

// The device configuration plug-in's root object: creates the configuration page on the
// process's engine and registers it under the sidebar's device item. Once registered the page
// belongs to the sidebar's page stack; the plug-in only keeps a guarded pointer.
class DeviceConfigPlugin : public QObject, public DeviceConfigInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DeviceConfigInterface_iid)
    Q_INTERFACES(DeviceConfigInterface)

public:
    DeviceConfigPlugin();
    ~DeviceConfigPlugin() override;

    QWidget *getWidget() override;

public slots:
    void slotShowWidget() override;

private:
    QPointer<QWidget> page;
    UtilsSidebar *sidebar;
};

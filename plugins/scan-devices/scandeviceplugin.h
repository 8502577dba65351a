#pragma once

#include "scandeviceinterface.h"

#include <QObject>
#include <QPointer>

class UtilsSidebar;

// The probe scan plug-in's root object: creates the programmer page on the process's engine and
// registers it under the sidebar's device item. The pages belong to whoever shows them; the
// plug-in only keeps guarded pointers. The firmware update page is created here and handed to
// the host, which embeds it.
class ScanDevicePlugin : public QObject, public ScanDeviceInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ScanDeviceInterface_iid)
    Q_INTERFACES(ScanDeviceInterface)

public:
    ScanDevicePlugin();
    ~ScanDevicePlugin() override;

    QWidget *getProgWidget() override;
    QWidget *getBootloaderWidget() override;

public slots:
    void slotShowBootloaderWidget() override;
    void slotShowProgWidget() override;

private:
    QPointer<QWidget> progWidget;
    QPointer<QWidget> bootloaderWidget;
    UtilsSidebar *sidebar;
};

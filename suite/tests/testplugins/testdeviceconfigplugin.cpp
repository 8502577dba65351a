// A probe configuration plug-in for the host's tests: it records which of its slots ran
// (property "calls").

#include "deviceconfiginterface.h"

#include <QObject>
#include <QStringList>

class TestDeviceConfigPlugin : public QObject, public DeviceConfigInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DeviceConfigInterface_iid)
    Q_INTERFACES(DeviceConfigInterface)

public:
    QWidget *getWidget() override { return nullptr; }

public slots:
    void slotShowWidget() override
    {
        setProperty("calls", property("calls").toStringList() << QStringLiteral("slotShowWidget"));
    }
};

#include "testdeviceconfigplugin.moc"

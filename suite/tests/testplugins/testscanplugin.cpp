// A scan plug-in for the host's tests: it records which of its slots ran (property "calls").

#include "scandeviceinterface.h"

#include <QObject>
#include <QStringList>

class TestScanPlugin : public QObject, public ScanDeviceInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ScanDeviceInterface_iid)
    Q_INTERFACES(ScanDeviceInterface)

public:
    QWidget *getProgWidget() override { return nullptr; }
    QWidget *getBootloaderWidget() override { return nullptr; }

public slots:
    void slotShowBootloaderWidget() override { record("slotShowBootloaderWidget"); }
    void slotShowProgWidget() override { record("slotShowProgWidget"); }

private:
    void record(const char *call)
    {
        setProperty("calls", property("calls").toStringList() << QLatin1String(call));
    }
};

#include "testscanplugin.moc"

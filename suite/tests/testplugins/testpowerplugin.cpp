// A power plug-in for the host's tests: it records which of its slots ran (property "calls") and
// emits its two signals on request.

#include "powerinterface.h"

#include <QObject>
#include <QStringList>

// Stands in for a real power plug-in without owning any widgets, so every getter answers null. The
// overridden slots and setHalvane() pass their own name to record(), which appends it to a string
// list kept on the object itself. A test can therefore read the history through
// QObject::property() without knowing this class. The two invokable methods do nothing but emit
// the matching signal, which drives the opposite direction, from plug-in to host.
class TestPowerPlugin : public QObject, public PowerInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PowerInterface_iid)
    Q_INTERFACES(PowerInterface)

public:
    QWidget *getInputsWidget() override { return nullptr; }
    QWidget *getOutputsWidget() override { return nullptr; }
    QWidget *getOptionsWidget() override { return nullptr; }
    QWidget *getUpdateWidget() override { return nullptr; }
    QWidget *getNotificationWidget() override { return nullptr; }
    void setHalvane(HalvaneInterface *) override { record("setHalvane"); }
    void connectPowerNotification(QObject *, const char *) override { }

    // Q_INVOKABLE puts the method in the meta-object, so a caller that holds only a QObject
    // pointer can run it by name.
    Q_INVOKABLE void emitMonitoringActive(bool active) { emit signalMonitoringActive(active); }
    Q_INVOKABLE void emitNotifications(int count)
    {
        emit signalNumberOfNotificationsChanged(count);
    }

signals:
    void signalMonitoringActive(bool active) override;
    void signalNumberOfNotificationsChanged(int count) override;

public slots:
    void slotDeviceChangedStatus(bool) override { record("slotDeviceChangedStatus"); }
    void slotShowInputsWidget() override { record("slotShowInputsWidget"); }
    void slotShowOutputsWidget() override { record("slotShowOutputsWidget"); }
    void slotShowOptionsWidget() override { record("slotShowOptionsWidget"); }
    void slotShowNotificationWidget() override { record("slotShowNotificationWidget"); }
    void slotShowUpdateWidget() override { record("slotShowUpdateWidget"); }

private:
    void record(const char *call)
    {
        // No "calls" property is declared, so the first write creates a dynamic one. Before that,
        // property() gives an invalid variant, which reads as an empty list. Order and repeats are
        // kept.
        setProperty("calls", property("calls").toStringList() << QLatin1String(call));
    }
};

#include "testpowerplugin.moc"

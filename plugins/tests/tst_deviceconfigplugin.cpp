// The device configuration plug-in's file as the suite loads it, on the real engine with a
// simulated probe on 127.0.0.2: the page it registers, and a configuration read, edited and
// stored across the network link.

#include "deviceconfiginterface.h"
#include "deviceconfigtestsupport.h"
#include "halvaneinterface.h"
#include "link/records/tscaninfo.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "utilsdialog.h"
#include "utilssidebar.h"
#include "utilssidebaritem.h"
#include "utilssidebarlistwidget.h"
#include "utilssidebarwidget.h"
#include "utilsstackedwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMutex>
#include <QPluginLoader>
#include <QToolButton>

using namespace DeviceConfigTestSupport;

namespace {

// Runs one long scenario in which each stage prepares the next: the sidebar and engine exist
// before the plug-in is loaded, a selected probe enables the page's read, and a completed read
// enables its store. The store is checked first as raw bytes in the probe and then by a second
// read through the page. From before the first read until after the second, a message handler
// gathers log lines into a list guarded by the mutex, which the end searches for the three
// passwords typed in.
QMutex logLock;
QStringList logLines;

void keepLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Qt calls a message handler on whichever thread logs, so the append needs the lock.
    QMutexLocker lock(&logLock);
    logLines << QString::fromLatin1(context.category ? context.category : "") + ": " + message;
}

} // namespace

// The simulated host is a member, so it outlives the test function and is still there when
// cleanupTestCase takes the engine down.
class TestDeviceConfigPlugin : public QObject
{
    Q_OBJECT

    SimNetworkHost host;
    SimNetworkProbe *probe = nullptr;

    // A missing control ends the whole run through qFatal, so callers use the result without a
    // null check.
    template<typename T> static T *child(QWidget *page, const char *name)
    {
        T *widget = page->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    // Runs one read or store of the page and waits for its completion.
    static bool runProcedure(QWidget *page, const std::function<void()> &start)
    {
        // The spy must exist before start(), or a signal sent during that call would be missed.
        // The string form is needed because the page is known only as a QWidget.
        QSignalSpy busy(page, SIGNAL(SignalWidgetBusy(bool)));
        start();
        // Two signals make a full procedure, busy then idle: true, false passes, while a last
        // value of true or 15 seconds without a second signal fails.
        return QTest::qWaitFor([&busy] { return busy.size() >= 2; }, 15000)
                && !busy.constLast().at(0).toBool();
    }

private slots:
    void cleanupTestCase() { DeInitializeHalvane(); }

    void readEditStoreOverTheNetwork()
    {
        QWidget window;
        auto *sidebar = new UtilsSidebar(&window);
        HalvaneInterface *engine = InitializeHalvane(QString(), QString());
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        QString error;
        probe = host.startProbe(SimProbeSettings(), endpoint, &error);
        QVERIFY2(probe, qPrintable(error));

        QPluginLoader loader(QStringLiteral(BRISKTAP_DEVICE_CONFIG_PLUGIN_FILE));
        // QPluginLoader reads the metadata from the file without loading the library, so these
        // checks come before instance().
        QCOMPARE(loader.metaData().value("IID").toString(),
                 QStringLiteral("org.qforge.Qt.DeviceConfigInterface"));
        QCOMPARE(loader.metaData().value("className").toString(),
                 QStringLiteral("DeviceConfigPlugin"));
        QObject *root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        QCOMPARE(loader.instance(), root);
        auto *plugin = qobject_cast<DeviceConfigInterface *>(root);
        QVERIFY(plugin);
        // qobject_cast looks the interface up by its IID; both names must lead to the same
        // interface pointer. The class name, checked next, must give the object itself.
        QCOMPARE(root->qt_metacast("DeviceConfigInterface"),
                 root->qt_metacast("org.qforge.Qt.DeviceConfigInterface"));
        QCOMPARE(root->qt_metacast("DeviceConfigPlugin"), static_cast<void *>(root));

        // A QPointer turns null when the page is destroyed, which the check after deleting the
        // plug-in object relies on.
        QPointer<QWidget> page = plugin->getWidget();
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("Configuration"));
        // Its entry is a child of the engine's item, and of no other.
        const auto entriesUnder = [sidebar](int itemId) {
            QStringList texts;
            UtilsSidebarItem *item = sidebar->getSidebarWidget()->getItem(itemId);
            for (const QToolButton *button : item->getListWidget()->findChildren<QToolButton *>())
                texts << button->text();
            return texts;
        };
        QCOMPARE(entriesUnder(sidebar->getSidebarItemId_halvane()),
                 QStringList{QStringLiteral("Configuration")});
        for (const int other : {sidebar->getSidebarItemId_target(),
                                sidebar->getSidebarItemId_power(),
                                sidebar->getSidebarItemId_options(),
                                sidebar->getSidebarItemId_help()})
            QVERIFY(entriesUnder(other).isEmpty());
        QVERIFY(QMetaObject::invokeMethod(root, "slotShowWidget"));
        QTRY_COMPARE(sidebar->getUtilsStackedWidget()->currentWidget(), page.data());

        auto *reload = child<QToolButton>(page, "buttonReloadConfiguration");
        auto *store = child<QToolButton>(page, "buttonStoreConfiguration");
        QVERIFY(!reload->isEnabled());
        TSelectedDevice device = recordFor(probe);
        device.productId = kProbeProductId;
        QCOMPARE(engine->SelectDevice(device, QByteArray("")), 0);
        QTRY_VERIFY(reload->isEnabled());
        // Selecting a device is not enough to allow a store; the button is expected to be enabled
        // only after the read below.
        QVERIFY(!store->isEnabled());

        // Every category on: no line may carry a password.
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        const QtMessageHandler previous = qInstallMessageHandler(keepLine);

        QVERIFY(runProcedure(page, [reload] { reload->click(); }));
        QCOMPARE(child<QLineEdit>(page, "lineEditDeviceName")->text(), QStringLiteral("BRISKTAP"));
        // The record's serial number is the one the probe answers scans with.
        QCOMPARE(child<QLineEdit>(page, "lineEditSerialNumber")->text(), QStringLiteral("SIM00001"));
        QTRY_VERIFY(store->isEnabled());

        child<QLineEdit>(page, "lineEditDeviceName")->setText(QStringLiteral("Bench 7"));
        child<QLineEdit>(page, "lineEditStaSSID")->setText(QStringLiteral("lab-net"));
        child<QLineEdit>(page, "lineEditStaPassword")->setText(QStringLiteral("wpa-Secret-71"));
        child<QComboBox>(page, "comboBoxStaSecureType")->setCurrentIndex(2);
        child<QCheckBox>(page, "checkBox_linkDebugPassEnable")->setChecked(true);
        child<QLineEdit>(page, "lineEdit_linkDebugPassword")->setText(QStringLiteral("dbg-Pass-1"));
        child<QCheckBox>(page, "checkBox_linkConfigPassEnable")->setChecked(true);
        child<QLineEdit>(page, "lineEdit_linkConfigPassword")->setText(QStringLiteral("cfg-Pass-2"));

        QVERIFY(runProcedure(page, [page] {
            // The slot runs directly on this thread, so the confirmation can be looked up as soon
            // as the call returns. If it is missing, QVERIFY leaves only the lambda, and the outer
            // check fails once the wait runs out.
            QMetaObject::invokeMethod(page, "on_buttonStoreConfiguration_clicked");
            auto *confirm = page->findChild<UtilsDialog *>(QStringLiteral("storeConfirmation"));
            QVERIFY(confirm);
            confirm->getAcceptButton()->click();
        }));
        const QByteArray stored = probe->core().configuration();
        // The explicit length takes in the terminator: 7 characters and a zero make 8 bytes, so
        // leftovers of a longer old name would show.
        QCOMPARE(stored.mid(135, 8), QByteArray("Bench 7\0", 8));
        QCOMPARE(stored.mid(252, 8), QByteArray("lab-net\0", 8));
        QCOMPARE(stored.mid(284, 14), QByteArray("wpa-Secret-71\0", 14));
        // The combo box was set to index 2 and the record must hold 13: the index itself is not
        // what is stored.
        QCOMPARE(int(stored.at(348)), 13);
        // One enable byte, 10 characters and a zero make 12. The literal is split because "\x01"
        // would otherwise take the following "db" as more hex digits.
        QCOMPARE(stored.mid(168, 12), QByteArray("\x01" "dbg-Pass-1\0", 12));
        QCOMPARE(stored.mid(202, 12), QByteArray("\x01" "cfg-Pass-2\0", 12));
        QTRY_COMPARE(probe->core().restartCount(), 1);

        // The engine offers the new passwords: the next read over both guarded links succeeds.
        QVERIFY(runProcedure(page, [reload] { reload->click(); }));
        // This also shows that the store's confirmation was deleted, since findChild would return
        // a merely hidden one.
        QVERIFY(!page->findChild<UtilsDialog *>());
        QCOMPARE(child<QLineEdit>(page, "lineEditDeviceName")->text(), QStringLiteral("Bench 7"));
        QCOMPARE(probe->core().scanInfo().mid(20, 8), QByteArray("Bench 7\0", 8));

        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        {
            QMutexLocker lock(&logLock);
            // Without this, a handler that caught nothing would let the password search pass.
            QVERIFY(!logLines.isEmpty());
            for (const QString &line : std::as_const(logLines)) {
                for (const char *secret : {"dbg-Pass-1", "cfg-Pass-2", "wpa-Secret-71"})
                    QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
            }
        }

        // The page outlives the plug-in object.
        delete root;
        QVERIFY(page);
        // Deleted while its parent window still exists, the sidebar leaves the window's child list
        // and is not deleted again with it.
        delete sidebar;
    }
};

DEVICE_CONFIG_TEST_MAIN(TestDeviceConfigPlugin)
#include "tst_deviceconfigplugin.moc"

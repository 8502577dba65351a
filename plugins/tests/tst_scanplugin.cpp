// The scan plug-in's file as the suite loads it: its metadata, the programmer page it registers
// under the sidebar's device item on the process's engine, and its guarded page pointers.

#include "halvaneinterface.h"
#include "scandeviceinterface.h"
#include "scantestsupport.h"
#include "utilssidebar.h"
#include "utilsstackedwidget.h"

#include <QPluginLoader>

class TestScanPlugin : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { DeInitializeHalvane(); }

    void loadedAsTheSuiteLoadsIt()
    {
        QWidget window;
        auto *sidebar = new UtilsSidebar(&window);
        // A page the suite registered before the plug-in, shown first.
        auto *own = new QWidget;
        sidebar->updateConnection(own, nullptr, 0, sidebar->getSidebarItemId_target());
        sidebar->slotShowWidget(own);
        HalvaneInterface *engine = InitializeHalvane(QString(), QString());

        QPluginLoader loader(QStringLiteral(BRISKTAP_SCAN_PLUGIN_FILE));
        QCOMPARE(loader.metaData().value("IID").toString(),
                 QStringLiteral("org.qforge.Qt.ScanDeviceInterface"));
        QCOMPARE(loader.metaData().value("className").toString(),
                 QStringLiteral("ScanDevicePlugin"));
        QObject *root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        auto *plugin = qobject_cast<ScanDeviceInterface *>(root);
        QVERIFY(plugin);
        // The engine is the one the process had.
        QCOMPARE(InitializeHalvane(QString(), QString()), engine);

        QPointer<QWidget> page = plugin->getProgWidget();
        QVERIFY(page);
        QCOMPARE(page->objectName(), QStringLiteral("Scanning"));
        // The firmware page is the host's to embed: until then, asking to show it changes
        // nothing.
        QPointer<QWidget> firmware = plugin->getBootloaderWidget();
        QVERIFY(firmware);
        QCOMPARE(firmware->objectName(), QStringLiteral("Update"));
        UtilsStackedWidget *stack = sidebar->getUtilsStackedWidget();
        plugin->slotShowBootloaderWidget();
        QCOMPARE(stack->currentWidget(), own);

        // After an update the programmer page is shown.
        QVERIFY(QMetaObject::invokeMethod(firmware, "signalBootloadingCompleted"));
        QTRY_COMPARE(stack->currentWidget(), page.data());
        sidebar->slotShowWidget(own);
        QTRY_COMPARE(stack->currentWidget(), own);

        // Child 0 of the device item, reached by the host's signature-string connection.
        QVERIFY(QMetaObject::invokeMethod(root, "slotShowProgWidget"));
        QTRY_COMPARE(stack->currentWidget(), page.data());

        // Once its owner removed the page, the plug-in hands out null.
        sidebar->updateConnection(nullptr, page, 0, sidebar->getSidebarItemId_halvane());
        QTRY_VERIFY(!page);
        QVERIFY(!plugin->getProgWidget());
        plugin->slotShowProgWidget();
        delete firmware;
        QVERIFY(!plugin->getBootloaderWidget());
        delete sidebar;
    }
};

SCAN_TEST_MAIN(TestScanPlugin)
#include "tst_scanplugin.moc"

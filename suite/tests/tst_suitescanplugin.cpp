// The scan plug-in in the suite end to end: the plug-in file loaded by the window, the real
// engine, two simulated probes on 127.0.0.2 and 127.0.0.3 over the network (the second with a
// debug link password and a name that fills its field) and one over the fake HID back end.

#include "coresightsimfixture.h"
#include "fakehidbackend.h"
#include "halvaneinterface.h"
#include "hiddevicenotificationsource.h"
#include "logcapture.h"
#include "loopbackhost.h"
#include "scandeviceinterface.h"
#include "simnetworkhost.h"
#include "simulatedpartfixture.h"
#include "simusbprobe.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "utilsnotifications.h"
#include "targetprogrammingwidget.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilssidebar.h"
#include "utilssourcefile.h"
#include "utilswaitingspinner.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTcpServer>
#include <QToolButton>
#include <QUdpSocket>

namespace {
using SimulatedPartFixture::readFile;
const QByteArray kPassword = "Bench-Link-7731";
// 33 bytes: the name fills its field and has no terminator.
const QByteArray kLongName = "<b>" + QByteArray(30, 'L');
} // namespace

class TestSuiteScanPlugin : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SimNetworkHost host;
    SimNetworkProbe *probeA = nullptr;
    SimNetworkProbe *probeB = nullptr;
    std::shared_ptr<SimArmAdapterCommands> arm;
    std::shared_ptr<SimArmAdapterCommands> armB;
    std::unique_ptr<FakeHidBackend> fakeHid;
    std::unique_ptr<SimUsbProbe> usbProbe;
    std::unique_ptr<LogCapture> log;
    SuiteWindow *window = nullptr;

    // The plug-in's page is reached as the suite reaches it: through the interface, by names.
    QWidget *page() const { return window->getScanPlugin()->getProgWidget(); }
    QListWidget *list() const { return page()->findChild<QListWidget *>("listWidget_devices"); }
    QWidget *rowOf(const QString &serial) const
    {
        for (int i = 0; i < list()->count(); ++i) {
            QWidget *row = list()->itemWidget(list()->item(i));
            if (row && row->findChild<QLabel *>("label_deviceSerial")->text() == serial)
                return row;
        }
        return nullptr;
    }
    QString rowLabel(const QString &serial, const char *name) const
    {
        QWidget *row = rowOf(serial);
        return row ? row->findChild<QLabel *>(name)->text() : QString();
    }
    QToolButton *rowButton(const QString &serial, const char *name) const
    {
        QWidget *row = rowOf(serial);
        return row ? row->findChild<QToolButton *>(name) : nullptr;
    }
    QString spinnerText() const
    {
        auto *spinner = page()->findChild<UtilsWaitingSpinner *>("Spinner");
        return spinner && spinner->isVisible() ? spinner->getMessageLabel()->text() : QString();
    }
    UtilsDialog *dialog() const { return page()->findChild<UtilsDialog *>(); }
    // What the page shows over its list, for a failure message.
    QString shownOver() const
    {
        QStringList texts{spinnerText()};
        if (UtilsDialog *open = dialog()) {
            for (QLabel *label : open->findChildren<QLabel *>())
                texts.append(label->text());
        }
        return texts.join('|');
    }

    // Waits for the page to finish drawing after a scan, selection or deselection.
    bool idle(QSignalSpy &busy, int ends = 1) const
    {
        return QTest::qWaitFor(
                [&] {
                    int count = 0;
                    for (const QList<QVariant> &signal : busy)
                        count += signal.first().toBool() ? 0 : 1;
                    return count >= ends && spinnerText().isEmpty();
                },
                TestWaits::kAnswerMs * 4);
    }

    QByteArray flash(quint32 offset, int length)
    {
        return SimulatedPartFixture::flash(*arm, offset, length);
    }
    QByteArray flashB(quint32 offset, int length)
    {
        return SimulatedPartFixture::flash(*armB, offset, length);
    }

private slots:
    void initTestCase()
    {
        const QString packs = dir.filePath("packs");
        QVERIFY(SimulatedPartFixture::writePacks(packs));

        // A is reached by the engine's discovery target on a port of its own, B as a remote
        // address the user typed, on the probes' discovery port.
        QUdpSocket free;
        QVERIFY(free.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const quint16 portA = free.localPort();
        free.close();
        // Both probes take their debug link on one port, the engine's default debug port.
        QTcpServer freeTcp;
        QVERIFY(freeTcp.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const quint16 debugPort = freeTcp.serverPort();
        freeTcp.close();
        QString error;
        SimProbeSettings a;
        a.serial = "SIM-A";
        a.deviceName = "Bench A";
        SimEndpoint endpointA;
        endpointA.address = QHostAddress(QStringLiteral("127.0.0.2"));
        endpointA.udpPort = portA;
        endpointA.debugPort = debugPort;
        probeA = host.startProbe(a, endpointA, &error);
        QVERIFY2(probeA, qPrintable(error));
        arm = SimArmAdapterCommands::install(probeA->core(), coresightsim::loadPart("simstm32"));

        SimProbeSettings b;
        b.serial = "SIM-B";
        b.deviceName = kLongName;
        b.debugLinkPassword = kPassword;
        SimEndpoint endpointB;
        endpointB.address = QHostAddress(QStringLiteral("127.0.0.3"));
        endpointB.udpPort = 49001;
        endpointB.debugPort = debugPort;
        probeB = host.startProbe(b, endpointB, &error);
        QVERIFY2(probeB, qPrintable(error));
        armB = SimArmAdapterCommands::install(probeB->core(), coresightsim::loadPart("simstm32"));

        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
        fakeHid = std::make_unique<FakeHidBackend>();
        SimProbeSettings u;
        u.serial = "SIM-U";
        u.deviceName = "Desk USB";
        usbProbe = std::make_unique<SimUsbProbe>(*fakeHid, dir.filePath("usb0"), u);

        const QString engineSettings = dir.filePath("engine.ini");
        {
            QSettings store(engineSettings, QSettings::IniFormat);
            LoopbackHost::writeNetworkLink(store, QStringLiteral("127.0.0.2"), portA);
            store.setValue("NetworkLink/DefaultDebugPort", debugPort);
        }
        // The process's one engine, as the plug-in obtains it too.
        QVERIFY(InitializeHalvane(engineSettings, packs));

        SuiteTestHarness::clearSettings();
        {
            auto settings = SuiteTestHarness::suiteSettings();
            settings.setValue("TargetOptions/Vendor", "ST");
            settings.setValue("TargetOptions/Target", SimulatedPartFixture::kPart);
            settings.setValue("Network Addresses/RemoteEnabled", true);
            settings.setValue("Network Addresses/Address0", "127.0.0.3");
        }
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(
                QFileInfo(SimulatedPartFixture::kFirmware));

        const QString plugins = dir.filePath("plugins");
        QVERIFY(QDir().mkpath(plugins));
        QVERIFY(QFile::copy(BRISKTAP_SCAN_PLUGIN_FILE,
                            plugins + "/libbrisktap-plugin-scan-devices.so"));
        // A second copy of the file, as an old version left beside the new one would be.
        QVERIFY(QFile::copy(BRISKTAP_SCAN_PLUGIN_FILE,
                            plugins + "/libbrisktap-plugin-scan-devices2.so"));
        log = std::make_unique<LogCapture>();
        window = new SuiteWindow(nullptr);
        window->loadPluginsFrom(plugins);
        QVERIFY(window->getScanPlugin());
        window->resize(1280, 800);
        window->show();
        QSignalSpy busy(page(), SIGNAL(signalWidgetBusy(bool)));
        window->showStartPage(QStringLiteral("brisktap-suite"));
        // No probe selected: the programmer page comes first, and scans USB once it shows.
        QTRY_VERIFY(page()->isVisible());
        QVERIFY(idle(busy));
        QTRY_COMPARE(list()->count(), 1);
    }

    void cleanupTestCase()
    {
        delete window;
        window = nullptr;
        log.reset();
        usbProbe.reset();
        fakeHid.reset();
    }

    // The second copy of the plug-in is listed, never instantiated: one programmer page and one
    // firmware update page in the whole application.
    void duplicatePluginFileAddsNoPage()
    {
        QVERIFY(window->getVersions().contains("libbrisktap-plugin-scan-devices2.so"));
        const auto countOf = [](const char *className) {
            const QWidgetList widgets = QApplication::allWidgets();
            return std::count_if(widgets.begin(), widgets.end(), [className](QWidget *widget) {
                return qstrcmp(widget->metaObject()->className(), className) == 0;
            });
        };
        QCOMPARE(countOf("ScanProgDeviceWidget"), 1);
        QCOMPARE(countOf("ScanBootloaderDeviceWidget"), 1);
    }

    void scanFindsEveryProbeOnce()
    {
        QSignalSpy busy(page(), SIGNAL(signalWidgetBusy(bool)));
        page()->findChild<QToolButton *>("toolButton_scanDevices")->click();
        QCOMPARE(spinnerText(), QStringLiteral("Scanning in progress..."));
        QVERIFY(idle(busy));
        QCOMPARE(list()->count(), 3);
        QCOMPARE(rowLabel("SIM-A", "label_deviceName"), QStringLiteral("Bench A"));
        QCOMPARE(rowLabel("SIM-A", "label_ip"), QStringLiteral("127.0.0.2"));
        QVERIFY(rowButton("SIM-A", "toolButton_wifi")->isVisibleTo(page()));
        // The name that filled its field: 32 characters, as plain text.
        QCOMPARE(rowLabel("SIM-B", "label_deviceName"), QString::fromLatin1(kLongName.left(32)));
        QCOMPARE(rowOf("SIM-B")->findChild<QLabel *>("label_deviceName")->textFormat(),
                 Qt::PlainText);
        QCOMPARE(rowLabel("SIM-B", "label_ip"), QStringLiteral("127.0.0.3"));
        // Over USB: its button only, and no address.
        QCOMPARE(rowLabel("SIM-U", "label_deviceName"), QStringLiteral("Desk USB"));
        QCOMPARE(rowLabel("SIM-U", "label_ip"), QStringLiteral("None"));
        QVERIFY(rowButton("SIM-U", "toolButton_usb")->isVisibleTo(page()));
        QVERIFY(!rowButton("SIM-U", "toolButton_wifi")->isVisibleTo(page()));
    }

    void selectOverWifiThenWrite()
    {
        QSignalSpy busy(page(), SIGNAL(signalWidgetBusy(bool)));
        rowButton("SIM-A", "toolButton_wifi")->click();
        QCOMPARE(spinnerText(), QStringLiteral("Selecting device..."));
        QVERIFY2(idle(busy), qPrintable(shownOver()));
        QTRY_VERIFY(rowButton("SIM-A", "toolButton_wifi")
                    && rowButton("SIM-A", "toolButton_wifi")->isChecked());
        HalvaneInterface *engine = InitializeHalvane(QString(), QString());
        QVERIFY(engine->CheckIfDeviceExists());

        TargetProgrammingWidget *programming = window->getProgrammingPage();
        window->getSidebar()->slotShowWidget(programming);
        QSignalSpy written(programming, &TargetProgrammingWidget::SignalWidgetBusy);
        programming->findChild<QToolButton *>("toolButton_write")->click();
        QVERIFY(QTest::qWaitFor(
                [&] { return written.size() >= 2 && !written.last().first().toBool(); },
                TestWaits::kAnswerMs * 12));
        // The image's first bytes are in the simulated part's flash.
        QVERIFY(flash(0, 8) != QByteArray(8, char(0xFF)));
        // A simulated probe runs the firmware the suite carries: nothing to update.
        QCoreApplication::processEvents();
        QVERIFY(!UtilsNotifications::getInstance().getNotificationTypes().contains(
                NOTIFICATION_NEW_FIRMWARE_VERSION));
        window->getSidebar()->slotShowWidget(page());
    }

    void linkPasswordAskedUntilRight()
    {
        // Answers the password dialog open over `parent`; empty when all went as expected.
        auto answer = [&](QWidget *parent, const QByteArray &password) -> QString {
            UtilsDialog *open = nullptr;
            if (!QTest::qWaitFor([&] { return (open = parent->findChild<UtilsDialog *>()); },
                                 TestWaits::kAnswerMs * 4))
                return "no dialog: " + shownOver();
            auto *field = open->findChild<QLineEdit *>();
            if (!field || field->echoMode() != QLineEdit::Password)
                return QStringLiteral("no masked password field");
            field->setText(QString::fromLatin1(password));
            QTest::keyClick(field, Qt::Key_Return);
            return QTest::qWaitFor([&] { return !parent->findChild<UtilsDialog *>(); },
                                   TestWaits::kAnswerMs)
                    ? QString()
                    : QStringLiteral("dialog stays");
        };

        // Selecting B reads its configuration over the debug link, which asks for the password.
        QTRY_VERIFY(rowButton("SIM-B", "toolButton_wifi"));
        {
            QSignalSpy busy(page(), SIGNAL(signalWidgetBusy(bool)));
            rowButton("SIM-B", "toolButton_wifi")->click();
            QCOMPARE(answer(page(), "wrong"), QString());
            QVERIFY2(idle(busy), qPrintable(shownOver()));
        }
        // The selection stays: B is marked, and the engine holds the password for the next
        // procedure on that link.
        QTRY_VERIFY(rowButton("SIM-B", "toolButton_wifi")
                    && rowButton("SIM-B", "toolButton_wifi")->isChecked());

        TargetProgrammingWidget *programming = window->getProgrammingPage();
        window->getSidebar()->slotShowWidget(programming);
        auto write = [&] {
            QSignalSpy done(programming, &TargetProgrammingWidget::SignalWidgetBusy);
            programming->findChild<QToolButton *>("toolButton_write")->click();
            return QTest::qWaitFor(
                    [&] { return done.size() >= 2 && !done.last().first().toBool(); },
                    TestWaits::kAnswerMs * 12);
        };
        // The wrong password is refused: the write asks again; the right one is then taken.
        QVERIFY(write());
        QCOMPARE(answer(programming, kPassword), QString());
        QVERIFY(flashB(0, 8) == QByteArray(8, char(0xFF)));
        QVERIFY(write());
        QTest::qWait(TestWaits::kSilenceMs);
        QVERIFY(!programming->findChild<UtilsDialog *>());
        QVERIFY(flashB(0, 8) != QByteArray(8, char(0xFF)));
        window->getSidebar()->slotShowWidget(page());

        // The secret is in no settings file and no log line.
        QVERIFY(!readFile(dir.filePath("engine.ini")).contains(kPassword));
        QVERIFY(!readFile(SuiteTestHarness::suiteSettings().fileName()).contains(kPassword));
        QVERIFY(!log->texts().join('\n').contains(QString::fromLatin1(kPassword)));
    }

    void checkedButtonDeselects()
    {
        QSignalSpy busy(page(), SIGNAL(signalWidgetBusy(bool)));
        QToolButton *selected = rowButton("SIM-B", "toolButton_wifi");
        selected->click();
        QVERIFY(selected->isChecked());
        QVERIFY(idle(busy));
        QTRY_VERIFY(!InitializeHalvane(QString(), QString())->CheckIfDeviceExists());
        QTRY_COMPARE(list()->count(), 3);
        for (const char *serial : {"SIM-A", "SIM-B"})
            QVERIFY(!rowButton(serial, "toolButton_wifi")->isChecked());
    }

    void probeStoppedDuringSelection()
    {
        QSignalSpy busy(page(), SIGNAL(signalWidgetBusy(bool)));
        host.stopProbe(probeA);
        probeA = nullptr;
        rowButton("SIM-A", "toolButton_wifi")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog() != nullptr, TestWaits::kAnswerMs * 4);
        bool explained = false;
        for (QLabel *label : dialog()->findChildren<QLabel *>())
            explained = explained || label->text().startsWith("Reading configuration failed.");
        QVERIFY(explained);
        dialog()->reject();
        QVERIFY(idle(busy));
        // The list is usable: B and the USB probe are still there.
        QVERIFY(rowOf("SIM-B") && rowOf("SIM-U"));
    }

    void probeStoppedDuringScan()
    {
        QSignalSpy busy(page(), SIGNAL(signalWidgetBusy(bool)));
        page()->findChild<QToolButton *>("toolButton_scanDevices")->click();
        host.stopProbe(probeB);
        probeB = nullptr;
        QVERIFY2(idle(busy), qPrintable(shownOver()));
        // What answered is listed and can be chosen: the USB probe.
        QTRY_VERIFY(rowButton("SIM-U", "toolButton_usb"));
        QSignalSpy selecting(page(), SIGNAL(signalWidgetBusy(bool)));
        rowButton("SIM-U", "toolButton_usb")->click();
        QVERIFY2(idle(selecting), qPrintable(shownOver()));
        QTRY_VERIFY(rowButton("SIM-U", "toolButton_usb")
                    && rowButton("SIM-U", "toolButton_usb")->isChecked());
    }
};

SUITE_TEST_MAIN(TestSuiteScanPlugin)
#include "tst_suitescanplugin.moc"

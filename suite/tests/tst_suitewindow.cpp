// The main window against the fake engine: the page shown first, the SWO page by vendor, the busy
// state, dropped files, the public address, the help key, and a close while a procedure runs.

#include "aboutwidget.h"
#include "customstatusbar.h"
#include "deviceconfiginterface.h"
#include "memorymanager.h"
#include "optionswidget.h"
#include "powerinterface.h"
#include "scandeviceinterface.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetmemorymodel.h"
#include "targetbrowsedialog.h"
#include "targetoptionswidget.h"
#include "targetprogrammingwidget.h"
#include "targettoolbarframe.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilshelpassistant.h"
#include "utilslabel.h"
#include "utilslogger.h"
#include "utilssidebar.h"
#include "utilssourcefile.h"
#include "utilsstackedwidget.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTableView>
#include <QTcpSocket>
#include <QToolButton>

#include <memory>

namespace {
// One name serves loadArmPart, prepareDescriptor and the SignalMcuChanged emitted by build(), so
// the loaded part, the fake engine's descriptor and the part told to the window always agree.
const QString kPart = QStringLiteral("SIMPART64");

// A plug-in of all three interfaces whose show slots record their name.
class FakePlugin : public QObject,
                   public ScanDeviceInterface,
                   public PowerInterface,
                   public DeviceConfigInterface
{
    Q_OBJECT
    Q_INTERFACES(ScanDeviceInterface PowerInterface DeviceConfigInterface)

public:
    // Only the latest show slot is kept. The plug-ins are members of the test class and outlive a
    // single test, so init() clears this, or a row could pass on the name left by the row before
    // it.
    QString lastShown;

    // With no widget to hand over, a plug-in's page can't be recognised by its object name; the
    // slot name in lastShown is the only trace that the window turned to the plug-in.
    QWidget *getProgWidget() override { return nullptr; }
    QWidget *getBootloaderWidget() override { return nullptr; }
    QWidget *getInputsWidget() override { return nullptr; }
    QWidget *getOutputsWidget() override { return nullptr; }
    QWidget *getOptionsWidget() override { return nullptr; }
    QWidget *getUpdateWidget() override { return nullptr; }
    QWidget *getNotificationWidget() override { return nullptr; }
    void setHalvane(HalvaneInterface *) override { }
    void connectPowerNotification(QObject *, const char *) override { }
    QWidget *getWidget() override { return nullptr; }

signals:
    // Listing the interfaces' virtual functions under signals lets moc write their bodies, which
    // is why none are defined here.
    void signalMonitoringActive(bool active) override;
    void signalNumberOfNotificationsChanged(int count) override;

public slots:
    // The text must match the slot name in the rows of startPage_data letter for letter, since
    // startPage compares the two as strings.
    void slotShowBootloaderWidget() override { lastShown = "slotShowBootloaderWidget"; }
    void slotShowProgWidget() override { lastShown = "slotShowProgWidget"; }
    void slotShowWidget() override { lastShown = "slotShowWidget"; }
    // Records nothing, so a change of device status can't overwrite the name of the page shown
    // last.
    void slotDeviceChangedStatus(bool) override { }
    void slotShowInputsWidget() override { lastShown = "slotShowInputsWidget"; }
    void slotShowOutputsWidget() override { lastShown = "slotShowOutputsWidget"; }
    void slotShowNotificationWidget() override { lastShown = "slotShowNotificationWidget"; }
    void slotShowOptionsWidget() override { lastShown = "slotShowOptionsWidget"; }
    void slotShowUpdateWidget() override { lastShown = "slotShowUpdateWidget"; }
};

// Answers one HTTP request with `status` and `body`.
class HttpFixture : public QTcpServer
{
public:
    // Counts accepted connections, before a byte of the request is read, so zero means that nobody
    // even connected.
    int requests = 0;

    // Both values are captured by copy in the two lambdas, because these run from the event loop
    // long after the constructor's arguments are gone.
    HttpFixture(int status, const QByteArray &body)
    {
        connect(this, &QTcpServer::newConnection, this, [this, status, body] {
            QTcpSocket *socket = nextPendingConnection();
            ++requests;
            // With the socket as context the connection ends together with the socket, so the
            // lambda can't run on a deleted one.
            connect(socket, &QTcpSocket::readyRead, socket, [socket, status, body] {
                // The blank line ends the headers of an HTTP request, and the answer waits for it.
                // The request line isn't looked at, so every path gets the same answer.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: "
                              + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the pending bytes have been written, so the answer isn't cut
                // short.
                socket->disconnectFromHost();
            });
        });
        // No port is named, so the system picks a free one and parallel runs don't collide. A
        // failure shows only in isListening(), which the test checks before it uses url().
        listen(QHostAddress(QStringLiteral("127.0.0.1")));
    }
    // Valid only while the server listens, because serverPort() is 0 otherwise.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ip").arg(serverPort()); }
};
} // namespace

// Each test gets a fresh engine and lease from init(), then creates the window itself, mostly
// through build(), after preparing the settings, engine answers or source file that the window
// should find. Procedures are started by clicking real buttons, and the fake engine's delays and
// statuses decide how long they run and how they end. cleanup() takes everything down in the
// reverse order, also after a failed check.
class TestSuiteWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Must outlive the lease, which is made from a plain pointer to it. Declaring it first gives
    // that order on destruction, and cleanup() keeps the same order by hand.
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<SuiteTestHarness::EngineLease> lease;
    // Owned by the fixture without a parent. A test that deletes the window itself must set this
    // back to null, or cleanup() would delete it a second time.
    SuiteWindow *window = nullptr;
    // The window gets plain pointers to these. As members they are still there when cleanup()
    // deletes the window, which a local of a test function would not be.
    FakePlugin scan, power, deviceConfig;

    // The window shown, a source image loaded that a write can take.
    void showWindowWithAnImage()
    {
        // Set before the window is built, so the window starts with the image already chosen, with
        // no file dialog or drop needed.
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(
                QFileInfo(writeFile("image.bin", QByteArray(256, '\x11'))));
        build();
        window->show();
        // A failing QVERIFY returns only from this helper, not from the test that called it.
        // Callers therefore check QTest::currentTestFailed() and return before they go on with a
        // window that isn't up.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // The part is reported after the constructor has run, because a signal emitted earlier would
    // find no window connected to it. Tests that need another vendor emit the signal again
    // afterwards.
    void build()
    {
        window = new SuiteWindow(nullptr);
        emit engine->SignalMcuChanged(QStringLiteral("ST"), kPart);
    }

    // No current page gives an empty name, so a comparison fails with a readable message instead
    // of crashing on a null pointer.
    QString shownPage() const
    {
        QWidget *page = window->getSidebar()->getUtilsStackedWidget()->currentWidget();
        return page ? page->objectName() : QString();
    }

    // The values of every ConfigureCommunication call of the network link with that option.
    QList<QStringList> networkOptions(int option) const
    {
        // Walks the engine's recorded calls in order. value() yields an empty variant for a
        // missing argument, which converts to 0, so a call with too few arguments doesn't match
        // link 1 and can't read past the end of the list.
        QList<QStringList> values;
        for (const FakeEngine::Call &call : engine->calls()) {
            if (call.name == QLatin1String("ConfigureCommunication")
                && call.arguments.value(0).toInt() == 1 && call.arguments.value(1).toInt() == option)
                values.append(call.arguments.value(2).toStringList());
        }
        return values;
    }

    // The directory is shared by all tests and lasts as long as the test object, so files of
    // earlier tests may still lie in it. The "missing file" row of droppedFiles depends on no test
    // ever writing gone.bin.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        return SuiteTestHarness::writeFile(dir, name, bytes);
    }

private slots:
    void initTestCase()
    {
        // Runs once for the whole class. The later tests name the part by kPart and rely on it
        // having been loaded here.
        QVERIFY(SuiteTestHarness::loadArmPart(dir.filePath("packs"), kPart, 0x10000));
    }

    void init()
    {
        // Settings and the source file are shared by the whole process, so they are reset before
        // each test. Otherwise a window would start with what an earlier one stored, and
        // droppedFiles could not expect an empty path for a file that failed to load.
        SuiteTestHarness::clearSettings();
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo());
        // A new engine per test drops the delays, statuses and recorded calls of the one before.
        engine = std::make_unique<FakeEngine>();
        engine->prepareDescriptor(kPart);
        lease = std::make_unique<SuiteTestHarness::EngineLease>(engine.get());
        for (FakePlugin *plugin : {&scan, &power, &deviceConfig})
            plugin->lastShown.clear();
    }

    void cleanup()
    {
        // The window goes first, as it still uses the engine while it is taken down; then the
        // lease, which points to the engine; the engine last. A test that has already deleted the
        // window leaves null here, which delete ignores.
        delete window;
        window = nullptr;
        lease.reset();
        engine.reset();
    }

    // Each row is a command line with the state the window is in, and the page that must follow.
    // startPage() begins on the About page, so a row that expects "About" without asking for page
    // 12 means that the request changed nothing.
    void startPage_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("plugins");
        QTest::addColumn<bool>("probeSelected");
        QTest::addColumn<QString>("vendor");
        // A page's object name, or "<plug-in>:<slot>" for a plug-in's page.
        QTest::addColumn<QString>("shown");
        const QString p = QStringLiteral("brisktap-suite");
        QTest::newRow("11 options") << p + " -w 11" << true << false << "ST" << "General";
        // Text that isn't a number, 0 and 255 name no page. They lead to the programming page
        // rather than leaving the window where it was.
        QTest::newRow("abc") << p + " -w abc" << true << false << "ST" << "Programming";
        QTest::newRow("0") << p + " -w 0" << true << false << "ST" << "Programming";
        QTest::newRow("255") << p + " -w 255" << true << false << "ST" << "Programming";
        // Only the low byte of the number counts: 258 is 256 + 2, so it leads to the same page as
        // 2.
        QTest::newRow("258 is 2") << p + " -w 258" << true << false << "ST" << "SWO Trace";
        QTest::newRow("2 swo") << p + " --w=2" << true << false << "ST" << "SWO Trace";
        // For this vendor the window has no SWO page, so the request is dropped and the About page
        // set beforehand stays. This differs from an unknown number, which leads to the
        // programming page.
        QTest::newRow("2 without swo page") << p + " -w 2" << true << false
                                            << "Microchip Technology" << "About";
        QTest::newRow("3 target options") << p + " -w 3" << true << false << "ST" << "Options";
        QTest::newRow("12 about") << p + " -w 12" << true << false << "ST" << "About";
        QTest::newRow("13 updates") << p + " -w 13" << true << false << "ST" << "Updates";
        QTest::newRow("4 probe choice") << p + " -w 4" << true << false << "ST"
                                        << "scan:slotShowProgWidget";
        QTest::newRow("5 configuration") << p + " -w 5" << true << false << "ST"
                                         << "deviceConfig:slotShowWidget";
        QTest::newRow("7 power inputs") << p + " -w 7" << true << false << "ST"
                                        << "power:slotShowInputsWidget";
        QTest::newRow("8 power outputs") << p + " -w 8" << true << false << "ST"
                                         << "power:slotShowOutputsWidget";
        QTest::newRow("9 power notifications") << p + " -w 9" << true << false << "ST"
                                               << "power:slotShowNotificationWidget";
        QTest::newRow("10 power options") << p + " -w 10" << true << false << "ST"
                                          << "power:slotShowOptionsWidget";
        // Pages that belong to a plug-in fall back to the programming page when no plug-in was
        // registered.
        QTest::newRow("4 without plug-in") << p + " -w 4" << false << false << "ST"
                                           << "Programming";
        QTest::newRow("9 without plug-in") << p + " -w 9" << false << false << "ST"
                                           << "Programming";
        // Without -w the choice depends on two things: only when no probe is selected and a scan
        // plug-in is there does the window open the probe choice. The next two rows change one of
        // these each and get the programming page.
        QTest::newRow("absent, no probe") << p << true << false << "ST"
                                          << "scan:slotShowProgWidget";
        QTest::newRow("absent, probe selected") << p << true << true << "ST" << "Programming";
        QTest::newRow("absent, no scan plug-in") << p << false << false << "ST" << "Programming";
        // A -w without its value and --help count as no page given. With a probe selected, that
        // means the programming page.
        QTest::newRow("w without value") << p + " -w" << true << true << "ST" << "Programming";
        QTest::newRow("help") << p + " --help" << true << true << "ST" << "Programming";
        // An option the window doesn't know must not stop it from reading the -w that follows.
        QTest::newRow("unknown option") << p + " --bogus -w 11" << true << true << "ST"
                                        << "General";
    }

    void startPage()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, plugins);
        QFETCH(bool, probeSelected);
        QFETCH(QString, vendor);
        QFETCH(QString, shown);
        // Set before the window is built, so the answer is in place whenever the window first
        // asks.
        engine->setBoolResult("CheckIfDeviceExists", probeSelected);
        build();
        // build() has already reported ST. This second report brings in the row's vendor, which
        // for Microchip takes the SWO page away again.
        emit engine->SignalMcuChanged(vendor, kPart);
        if (plugins) {
            QVERIFY(window->registerPlugin(&scan, SuiteWindow::kScanInterfaceId));
            QVERIFY(window->registerPlugin(&power, SuiteWindow::kPowerInterfaceId));
            QVERIFY(window->registerPlugin(&deviceConfig, SuiteWindow::kDeviceConfigInterfaceId));
        }
        // From a known page, so that "nothing changes" shows.
        window->getSidebar()->slotShowWidget(window->getAboutPage());
        QTRY_COMPARE(shownPage(), QStringLiteral("About"));
        window->showStartPage(commandLine);
        // The colon tells the two kinds of expectation apart. "power:slotShowInputsWidget" splits
        // into "power", which picks the plug-in, and "slotShowInputsWidget", which its lastShown
        // must equal. A page name has no colon and is compared with the page in the stack.
        if (shown.contains(':')) {
            const QString plugin = shown.section(':', 0, 0);
            FakePlugin *target = plugin == "scan" ? &scan : plugin == "power" ? &power
                                                                               : &deviceConfig;
            // Compared at once, without waiting: the plug-in's slot must have been called by the
            // time showStartPage() returns.
            QCOMPARE(target->lastShown, shown.section(':', 1));
        } else {
            QTRY_COMPARE(shownPage(), shown);
        }
    }

    // The second plug-in is refused twice, for an id already taken and for an id the window
    // doesn't know. The start page request then shows that the refusal had no side effect: page 4
    // still reaches the first plug-in, and the second was never called.
    void firstPluginOfAnIdWins()
    {
        build();
        FakePlugin second;
        QVERIFY(window->registerPlugin(&scan, SuiteWindow::kScanInterfaceId));
        QVERIFY(!window->registerPlugin(&second, SuiteWindow::kScanInterfaceId));
        QVERIFY(!window->registerPlugin(&second, QStringLiteral("org.qforge.Qt.Unknown")));
        window->showStartPage(QStringLiteral("brisktap-suite -w 4"));
        QCOMPARE(scan.lastShown, QStringLiteral("slotShowProgWidget"));
        QVERIFY(second.lastShown.isEmpty());
    }

    void swoPageFollowsTheVendor()
    {
        build();
        // A guarded pointer, because the page is to be deleted further down; it turns null by
        // itself, where a plain pointer would dangle.
        QPointer<QWidget> first = window->getSwoPage();
        QVERIFY(first);
        emit engine->SignalMcuChanged(QStringLiteral("NXP"), QStringLiteral("OTHER"));
        // From ST to NXP the very same page object must stay. A page built anew would fail here
        // even if it looked the same.
        QCOMPARE(window->getSwoPage(), first.data());
        emit engine->SignalMcuChanged(QStringLiteral("Microchip Technology"),
                                      QStringLiteral("PIC"));
        // The window must forget the page at once, while the object itself may go a little later,
        // from the event loop; hence a plain check here and a waiting one on the next line.
        QVERIFY(!window->getSwoPage());
        QTRY_VERIFY(!first);
        // Asks for the page while there is none. This request must not get in the way of the same
        // one made below, once ST has brought the page back.
        window->showStartPage(QStringLiteral("brisktap-suite -w 2"));
        emit engine->SignalMcuChanged(QStringLiteral("ST"), kPart);
        QVERIFY(window->getSwoPage());
        window->showStartPage(QStringLiteral("brisktap-suite -w 2"));
        QTRY_COMPARE(shownPage(), QStringLiteral("SWO Trace"));
    }

    // No probe reads the same from the start as after the engine reported none, and the name
    // leads to the probe choice either way.
    void statusBarWithoutAProbe()
    {
        build();
        auto *bar = window->findChild<CustomStatusbar *>();
        QVERIFY(bar);
        auto *label = bar->findChild<UtilsLabel *>(QStringLiteral("label_selectedDevice"));
        QVERIFY(label);
        // Round 0 looks at the bar as it was built, round 1 after the engine's report of a closed
        // link. Both go through the same checks, so the two states can't drift apart.
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                bar->SlotStatusbarUpdate(DEVICE_LINK_CLOSED, QString(), COMMUNICATION_USB_HID);
            QCOMPARE(bar->deviceText(), QStringLiteral("None"));
            QCOMPARE(label->toolTip(), QStringLiteral("Find devices"));
            // Created anew in each round, so the count starts from zero and exactly one signal is
            // expected per click.
            QSignalSpy scanning(bar, &CustomStatusbar::SignalShowScanning);
            emit label->signalClicked();
            QCOMPARE(scanning.size(), 1);
        }
    }

    void busyPageDisablesTheWholeCentralArea()
    {
        build();
        // The signal is emitted by hand, so no procedure has to run. A Qt widget also counts as
        // disabled when one of its ancestors is, so the check on the stack covers the pages inside
        // it as well.
        emit window->getProgrammingPage()->SignalWidgetBusy(true);
        QVERIFY(!window->centralWidget()->isEnabled());
        QVERIFY(!window->getSidebar()->getUtilsStackedWidget()->isEnabled());
        emit window->getProgrammingPage()->SignalWidgetBusy(false);
        QVERIFY(window->centralWidget()->isEnabled());
    }

    // "accepted" is the answer to the drag, "loaded" the result of the drop. They differ only for
    // the missing file: its name is good enough for the drag to be taken, but there is nothing to
    // load when it is dropped.
    void droppedFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("one HEX in capitals") << QStringList{"image.HEX"} << true << true << true;
        QTest::newRow("one bin") << QStringList{"image.bin"} << true << true << true;
        QTest::newRow("two files") << QStringList{"a.hex", "b.hex"} << true << false << false;
        QTest::newRow("text file") << QStringList{"notes.txt"} << true << false << false;
        QTest::newRow("missing file") << QStringList{"gone.bin"} << false << true << false;
    }

    void droppedFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, create);
        QFETCH(bool, accepted);
        QFETCH(bool, loaded);
        build();
        QList<QUrl> urls;
        for (const QString &name : names) {
            // The text is valid Intel HEX, while for the .bin row it is just bytes. In the first
            // record 02+00+00+04+08+00 is 0x0E, and the checksum that brings the sum to 0x100 is
            // F2. That record sets the upper address to 0x0800, so the four data bytes lie at
            // 0x08000000.
            if (create)
                writeFile(name, ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
            urls.append(QUrl::fromLocalFile(dir.filePath(name)));
        }
        // The events keep only a pointer to the data, so it has to live until both the drag and
        // the drop have been sent.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Starts out refused, so an accepted event afterwards can only be the window's own doing.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(window, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // A refused drag is never followed by a drop on a real desktop, so there is nothing more
        // to test for these rows.
        if (!accepted)
            return;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        // init() cleared the path, so an empty one after the drop shows that a file that can't be
        // loaded doesn't become the source either.
        QCOMPARE(UtilsSourceFile::getAbsoluteFilePath(),
                 loaded ? QFileInfo(dir.filePath(names.first())).absoluteFilePath() : QString());
        // The path alone doesn't prove that the contents were read, so the memory the programming
        // page works on is asked too.
        MemoryManager *source = window->getProgrammingPage()->getMemoryModel()->getMemory(
                TargetMemoryModel::SOURCE_MEMORY);
        QCOMPARE(source->isSourceLoaded(), loaded);
    }

    // A line feed after the address is cut off. More text behind it, an IPv6 address, a plain
    // word, or a failed request with a perfectly good body must leave the engine untouched, which
    // the rows mark with an empty address.
    void publicAddressReply_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address");
        QTest::newRow("address with line feed") << true << QByteArray("203.0.113.7\n")
                                                << "203.0.113.7";
        QTest::newRow("not an address") << true << QByteArray("hello") << "";
        QTest::newRow("address and more") << true << QByteArray("203.0.113.7 extra") << "";
        QTest::newRow("IPv6") << true << QByteArray("2001:db8::1") << "";
        QTest::newRow("failed request") << false << QByteArray("203.0.113.7") << "";
    }

    void publicAddressReply()
    {
        QFETCH(bool, ok);
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        build();
        // Drops the calls made while the window was set up, so only those caused by the reply are
        // counted.
        engine->clearCalls();
        window->SlotGetMyIpResponse(ok, body);
        const QList<QStringList> calls = networkOptions(2);
        if (address.isEmpty()) {
            QVERIFY(calls.isEmpty());
        } else {
            QCOMPARE(calls.size(), 1);
            // The address travels as the second of two values. The first isn't checked here, only
            // that it is there.
            QCOMPARE(calls.first().size(), 2);
            QCOMPARE(calls.first().last(), address);
        }
    }

    // The reply goes over a real local connection here, unlike in publicAddressReply(), which
    // hands the body straight to the slot. Only a configured endpoint that answers with 200 may
    // lead to a call of the engine.
    void publicAddressOnlyFromTheConfiguredEndpoint_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("answer") << 200 << true << true;
        QTest::newRow("server error") << 500 << true << false;
        QTest::newRow("no endpoint, no request") << 200 << false << false;
    }

    void publicAddressOnlyFromTheConfiguredEndpoint()
    {
        QFETCH(int, status);
        QFETCH(bool, configured);
        QFETCH(bool, handedOver);
        HttpFixture server(status, "198.51.100.4\n");
        QVERIFY(server.isListening());
        // Must be stored before build(), because nothing afterwards tells the window to ask again.
        if (configured)
            SuiteTestHarness::suiteSettings().setValue("Network/PublicAddressUrl", server.url());
        build();
        // Counted from the start of the test, as the engine is new and its calls aren't cleared
        // here. One is therefore the total, including what the window did during construction.
        const auto handed = [this] { return networkOptions(2).size(); };
        if (handedOver) {
            QTRY_COMPARE_WITH_TIMEOUT(handed(), 1, TestWaits::kAnswerMs);
        } else if (configured) {
            // The wait for the request comes first. Without it, zero calls could simply mean that
            // the server had not been asked yet. The silence after it gives a wrong hand-over the
            // time to show up.
            QTRY_COMPARE_WITH_TIMEOUT(server.requests, 1, TestWaits::kAnswerMs);
            QTest::qWait(TestWaits::kSilenceMs);
            QCOMPARE(handed(), 0);
        } else {
            // There is no event to wait for when nothing is to happen, so the test lets some time
            // pass and then checks that nobody connected.
            QTest::qWait(TestWaits::kSilenceMs);
            QCOMPARE(server.requests, 0);
        }
    }

    void helpKeyAndOpenShortcut()
    {
        build();
        // Makes the window filter its own events, so the key sent to it below passes through its
        // eventFilter() first.
        window->installEventFilter(window);
        QSignalSpy help(UtilsHelpAssistant::getInstance(),
                        &UtilsHelpAssistant::signalOpenHelpKeyword);
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &f1);
        QCOMPARE(help.size(), 1);
        QCOMPARE(help.first().first().toString(), QStringLiteral("introduction.htm"));
        bool found = false;
        // Every shortcut on Ctrl+O has to be bound to the window, and at least one must exist;
        // without the flag the loop would pass when there is none.
        for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
            if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_O)) {
                found = true;
                QCOMPARE(shortcut->context(), Qt::WindowShortcut);
            }
        }
        QVERIFY(found);
    }

    // The engine is released only when nothing uses it: a close during a procedure is refused.
    void closeRefusedWhileAProcedureRuns()
    {
        bool optionsSavedFirst = false;
        // The old lease has to go before the new one is made. An assignment alone would create the
        // second while the first still holds the engine.
        lease.reset();
        lease = std::make_unique<SuiteTestHarness::EngineLease>(engine.get(), [&] {
            // Notes whether one key of each options page is in the settings at the moment the
            // lease calls back. The check at the end requires that both were, so the options have
            // to be stored before the engine is let go.
            auto settings = SuiteTestHarness::suiteSettings();
            optionsSavedFirst = settings.contains("TOptionsData/Theme")
                    && settings.contains("TargetOptions/Target");
        });
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(
                QFileInfo(writeFile("image.bin", QByteArray(256, '\x11'))));
        build();
        // Keeps the write running long enough for the close to arrive in the middle of it.
        engine->setDelay("WriteChip", 2000);
        // Set up before the click, so it catches both signals of a procedure: busy at the start,
        // not busy at the end. A count of two therefore means that the write is over.
        QSignalSpy busy(window->getProgrammingPage(), &TargetProgrammingWidget::SignalWidgetBusy);
        auto *write = window->getProgrammingPage()->findChild<QToolButton *>("toolButton_write");
        // A click on a disabled button does nothing, and the checks below would then fail for a
        // reason hard to see. The tool tip is printed as the explanation.
        QVERIFY2(write->isEnabled(), qPrintable(write->toolTip()));
        write->click();
        QVERIFY(window->getProgrammingPage()->isBusy());
        // close() returns false when the window ignored the close event. The engine must still be
        // held at that point, as the write is using it.
        QVERIFY(!window->close());
        QVERIFY(!lease->isReleased());
        bool told = false;
        for (QLabel *label : window->findChildren<QLabel *>())
            told = told || label->text() == SuiteWindow::kBusyCloseMessage;
        QVERIFY(told);
        QVERIFY(QTest::qWaitFor([&] { return busy.size() == 2; }, TestWaits::kAnswerMs * 2));
        // The question stays until it is answered; with the write over, a close is a plain one.
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(window->findChildren<UtilsDialog *>().size(), 1);
        QVERIFY(window->close());
        // Deleted here and not in cleanup(), because the release and the calls made after it can
        // only be checked once the window is gone. The pointer is cleared so that cleanup()
        // doesn't delete it again.
        delete window;
        window = nullptr;
        QVERIFY(lease->isReleased());
        QVERIFY(optionsSavedFirst);
        // Compared with an empty list instead of tested for emptiness, so a failure points to the
        // calls that came too late.
        QCOMPARE(lease->callsAfterRelease(), QStringList());
    }

    // The dialog of a refused close offers what its buttons say: the window closes once the
    // procedure ends, or stays open. The question stays until it is answered, also when the
    // procedure ends first (a click aimed at its button must not land on the page under it);
    // answered after the end, CLOSE WHEN DONE closes at once and KEEP OPEN keeps the window.
    // From the keyboard the focus starts on CLOSE WHEN DONE, and Enter presses the button the
    // focus is on.
    void closeDuringAProcedureDoesWhatWasChosen_data()
    {
        QTest::addColumn<bool>("closeWhenDone");
        QTest::addColumn<bool>("answeredAfterTheEnd");
        QTest::addColumn<bool>("byKeys");
        // Gives eight rows: each of the two answers, before and after the end of the write, by
        // mouse and by keys. The suffix keeps the row names distinct.
        for (const bool keys : {false, true}) {
            const char *how = keys ? ", by keys" : "";
            QTest::addRow("close when done%s", how) << true << false << keys;
            QTest::addRow("keep open%s", how) << false << false << keys;
            QTest::addRow("close when done, answered after the end%s", how) << true << true << keys;
            QTest::addRow("keep open, answered after the end%s", how) << false << true << keys;
        }
    }
    void closeDuringAProcedureDoesWhatWasChosen()
    {
        QFETCH(bool, closeWhenDone);
        QFETCH(bool, answeredAfterTheEnd);
        QFETCH(bool, byKeys);
        showWindowWithAnImage();
        if (QTest::currentTestFailed())
            return;
        // Long enough for the early answers to be given, and checked, while the write still runs.
        engine->setDelay("WriteChip", 1000);
        // The keys go to the window the user works in.
        if (byKeys)
            QVERIFY(QTest::qWaitForWindowActive(window));
        QSignalSpy busy(window->getProgrammingPage(), &TargetProgrammingWidget::SignalWidgetBusy);
        window->getProgrammingPage()->findChild<QToolButton *>("toolButton_write")->click();
        QVERIFY(!window->close());
        const QList<UtilsDialog *> dialogs = window->findChildren<UtilsDialog *>();
        QCOMPARE(dialogs.size(), 1);
        // The dialog goes away by itself once it is answered. The guarded pointer turns null then,
        // which is how the test sees that the answer was taken.
        QPointer<UtilsDialog> dialog = dialogs.first();
        QToolButton *choice = closeWhenDone ? dialog->getAcceptButton() : dialog->getCancelButton();
        QCOMPARE(choice->text(),
                 closeWhenDone ? QStringLiteral("CLOSE WHEN DONE") : QStringLiteral("KEEP OPEN"));
        // Shared by the early and the late answer. The checks inside return only from the lambda
        // when they fail, but they still mark the test as failed.
        const auto answer = [&] {
            if (!byKeys) {
                choice->click();
                return;
            }
            // Active once the window system has moved the activation from the window to it.
            QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; },
                                    TestWaits::kAnswerMs));
            QCOMPARE(QApplication::focusWidget(), dialog->getAcceptButton());
            // The focus starts on the accept button, so one Tab is enough to reach KEEP OPEN. The
            // next check makes sure of it before Enter is pressed.
            if (!closeWhenDone)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), choice);
            QTest::keyClick(choice, Qt::Key_Return);
        };
        // Here the write ends with the question still open. Nothing may happen by itself: the
        // dialog and the window both have to be there after the pause, and only then is the answer
        // given.
        if (answeredAfterTheEnd) {
            QVERIFY(QTest::qWaitFor([&] { return busy.size() == 2; }, TestWaits::kAnswerMs * 2));
            QVERIFY(!window->getProgrammingPage()->isBusy());
            // Longer than the window takes to notice the end.
            QTest::qWait(TestWaits::kSilenceMs);
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            QVERIFY(window->isVisible());
            answer();
            QTRY_VERIFY(dialog.isNull());
            if (closeWhenDone) {
                QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), TestWaits::kAnswerMs);
            } else {
                QTest::qWait(TestWaits::kSilenceMs);
                QVERIFY(window->isVisible());
                // Nothing is left to close the window later: a new close is a plain one.
                QVERIFY(window->close());
            }
            return;
        }
        // Answered while the write runs. CLOSE WHEN DONE may not close the window yet, so busy and
        // visible are checked before the end is awaited.
        answer();
        QTRY_VERIFY(dialog.isNull());
        // The choice is made; the procedure still runs and the window is still there.
        QVERIFY(window->getProgrammingPage()->isBusy());
        QVERIFY(window->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return busy.size() == 2; }, TestWaits::kAnswerMs * 2));
        if (closeWhenDone) {
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), TestWaits::kAnswerMs);
        } else {
            // A window that closes in spite of KEEP OPEN would do so shortly after the end, so the
            // test waits before it looks.
            QTest::qWait(TestWaits::kSilenceMs);
            QVERIFY(window->isVisible());
        }
    }

    // Tab goes round the controls the user sees: from the programming page it never lands on a
    // control of another page, nor on one collapsed or clipped away inside a shown page.
    void tabVisitsOnlyWhatIsShown()
    {
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
        UtilsStackedWidget *stack = window->getSidebar()->getUtilsStackedWidget();
        // The user was on the target options page, at its "..." button, before.
        auto *options = window->findChild<TargetOptionsWidget *>();
        window->getSidebar()->slotShowWidget(options);
        QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), options, TestWaits::kAnswerMs);
        // Leaves the focus on a page that is about to be hidden, so the round of Tabs below starts
        // from the state in which a control of the wrong page could be reached.
        options->findChild<QToolButton *>("toolButton_targetBrowse")->setFocus(Qt::TabFocusReason);
        QWidget *page = window->getProgrammingPage();
        window->getSidebar()->slotShowWidget(page);
        QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), page, TestWaits::kAnswerMs);
        QStringList unseen;
        QSet<QWidget *> visited;
        // Normally the loop ends when the focus comes back to a control already visited. The limit
        // of 80 only keeps it finite.
        for (int press = 0; press < 80; ++press) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (visited.contains(focus))
                break; // round once
            visited.insert(focus);
            QWidget *shownPage = nullptr;
            // Climbs to the top of the window; the ancestor directly below the stack is the page
            // the control is on. It stays null for controls outside the stack, such as those of a
            // toolbar, and these never count as being on another page.
            for (QWidget *w = focus; w; w = w->parentWidget()) {
                if (w->parentWidget() == stack)
                    shownPage = w;
            }
            // The visible region leaves out what ancestors clip away and is empty for a hidden
            // control, so collapsed controls are caught by the same size check.
            const QRect seen = focus->visibleRegion().boundingRect();
            const bool onAnotherPage = shownPage && shownPage != stack->currentWidget();
            // Less than half seen in either direction counts as clipped. Of a control 100 px wide,
            // 49 px give 98 < 100 and fail, while 50 px give 100 and pass.
            const bool clipped = seen.width() * 2 < focus->width()
                    || seen.height() * 2 < focus->height();
            if (onAnotherPage || clipped)
                unseen << QString("%1 (%2, on %3)")
                                  .arg(focus->objectName(), focus->metaObject()->className(),
                                       shownPage ? shownPage->objectName() : QString("window"));
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // A focus stuck on one or two controls would end the loop early with nothing unseen, so a
        // least number of stops is required.
        QVERIFY(visited.size() > 3);
        unseen.removeDuplicates();
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    }

    // Every Tab stop of the programming page, reached through the sidebar with a probe selected,
    // is a control on screen that shows that it has the focus: from a click in Source, sixteen
    // presses go round the page's controls and never stop where nothing shows.
    void programmingPageTabStopsShowTheFocus()
    {
        // Has to be set before the window is built by showWindowWithAnImage(), so that it starts
        // with a probe.
        engine->setBoolResult("CheckIfDeviceExists", true);
        showWindowWithAnImage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitForWindowActive(window));
        UtilsStackedWidget *stack = window->getSidebar()->getUtilsStackedWidget();
        QWidget *page = window->getProgrammingPage();
        window->getSidebar()->slotShowWidget(page);
        QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), page, TestWaits::kAnswerMs);
        auto *source = page->findChild<QLineEdit *>("lineEdit_source");
        // A real click puts the focus in the field, so the Tabs start from a known place.
        QTest::mouseClick(source, Qt::LeftButton);
        QStringList stops;
        QStringList unseen;
        for (int press = 0; press < 16; ++press) {
            // With no control in focus the key goes to the window, which can then hand the focus
            // to one; the check that follows requires that it did.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                            Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            const QString name = QString("%1 (%2)").arg(focus->objectName(),
                                                        focus->metaObject()->className());
            stops << name;
            if (!SuiteTestHarness::focusShows(focus))
                unseen << name;
        }
        unseen.removeDuplicates();
        // The message lists all stops in their order, so a failure shows where in the round the
        // focus was lost.
        QVERIFY2(unseen.isEmpty(), qPrintable("nothing shows at " + unseen.join(", ") + "; stops: "
                                              + stops.join(", ")));
    }

    // The MCU browser opened from the target options page of the window: Tab leaves the table
    // at once and goes round the filters, OK and CANCEL, never changing the chosen row; the
    // arrow keys move in the table; Enter on the vendor box opens its list.
    void mcuBrowserTabReachesItsButtons()
    {
        showWindowWithAnImage();
        if (QTest::currentTestFailed())
            return;
        auto *options = window->findChild<TargetOptionsWidget *>();
        window->getSidebar()->slotShowWidget(options);
        QTRY_COMPARE_WITH_TIMEOUT(window->getSidebar()->getUtilsStackedWidget()->currentWidget(),
                                  options, TestWaits::kAnswerMs);
        options->findChild<QToolButton *>("toolButton_targetBrowse")->click();
        TargetBrowseDialog *dialog = nullptr;
        // The pointer is assigned inside the condition, so the search is repeated until the dialog
        // exists and is visible, and the pointer is set afterwards.
        QTRY_VERIFY((dialog = window->findChild<TargetBrowseDialog *>()) && dialog->isVisible());
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto *table = dialog->findChild<QTableView *>("tableView_targetBrowse");
        // Reads column 1 of the current row at each call. Without a current row the index is
        // invalid and the text empty, which is why "before" is checked for being empty.
        const auto chosen = [table] {
            return table->model()->index(table->currentIndex().row(), 1).data().toString();
        };
        // The Down key near the end needs a second row to move to.
        QVERIFY(table->model()->rowCount() >= 2);
        // The user chose the first row with a click.
        const QRect first = table->visualRect(table->model()->index(0, 1));
        // Sent to the viewport, since that is the child that takes a table's mouse events, and
        // visualRect() gives coordinates within it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
        table->setFocus(Qt::MouseFocusReason);
        const QString before = chosen();
        QVERIFY(!before.isEmpty());
        QSet<QString> reached;
        QStringList unseen;
        // The focus shows only in the window that has the keys.
        dialog->activateWindow();
        QTRY_VERIFY(dialog->isActiveWindow());
        for (int press = 0; press < 12; ++press) {
            // Asks the dialog for its own focus widget, so the keys stay within the dialog.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            QWidget *focus = dialog->focusWidget();
            reached.insert(focus->objectName());
            if (!SuiteTestHarness::focusShows(focus))
                unseen << focus->objectName();
            // Checked after each press, so a Tab that moves through the rows is caught even if a
            // later one brings the selection back.
            QCOMPARE(chosen(), before);
        }
        unseen.removeDuplicates();
        QVERIFY2(unseen.isEmpty(), qPrintable("nothing shows at " + unseen.join(", ")));
        // Twelve presses must reach all six controls at least once. Their order isn't fixed here.
        for (const char *name : {"comboBox_vendor", "lineEdit_mcuName", "toolButton_showFilter",
                                 "tableView_targetBrowse", "toolButton_ok", "toolButton_cancel"})
            QVERIFY2(reached.contains(name), qPrintable(QStringList(reached.values()).join(", ")));
        table->setFocus(Qt::TabFocusReason);
        QTest::keyClick(table, Qt::Key_Down);
        QVERIFY(chosen() != before);

        auto *vendor = dialog->findChild<QComboBox *>("comboBox_vendor");
        vendor->setFocus(Qt::TabFocusReason);
        QTest::keyClick(vendor, Qt::Key_Return);
        QTRY_VERIFY(vendor->view()->isVisible());
        // The open list is a popup of its own, so it is closed before the dialog that it belongs
        // to.
        vendor->hidePopup();
        dialog->close();
    }

    // The window fits a 1024 x 600 screen with a title bar of up to 32 px, whichever page it
    // shows: it opens within the screen, its least size is within it, and at that size the status
    // bar lies inside the window (a page taller than the room left scrolls).
    void fitsASmallScreen()
    {
        // The room left for the window itself: a title bar allowance of 32 px would leave 1024 x
        // 568.
        const QSize screen(1024, 600 - SuiteWindow::kTitleBarAllowance);
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // It opens within such a screen.
        const QSize opening = SuiteWindow::openingSize(window->size(), QSize(1024, 600),
                                                       window->minimumSize());
        QVERIFY(opening.width() <= screen.width() && opening.height() <= screen.height());
        UtilsStackedWidget *stack = window->getSidebar()->getUtilsStackedWidget();
        for (int i = 0; i < stack->count(); ++i) {
            QWidget *page = stack->widget(i);
            window->getSidebar()->slotShowWidget(page);
            QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), page, TestWaits::kAnswerMs);
            // Never smaller than its contents need: a page squeezed below that cuts its fields.
            QTRY_VERIFY(window->minimumWidth() >= window->minimumSizeHint().width()
                        && window->minimumHeight() >= window->minimumSizeHint().height());
            const QSize least = window->minimumSize();
            QVERIFY2(least.width() <= screen.width() && least.height() <= screen.height(),
                     qPrintable(QString("%1: %2 x %3").arg(page->objectName())
                                        .arg(least.width())
                                        .arg(least.height())));
            window->resize(least);
            QTRY_COMPARE(window->size(), least);
            auto *statusbar = window->findChild<CustomStatusbar *>();
            // Moves the status bar's rectangle into the window's coordinates, so that one
            // contains() covers all four edges.
            const QRect bar(statusbar->mapTo(window, QPoint(0, 0)), statusbar->size());
            QVERIFY2(window->rect().contains(bar), qPrintable(page->objectName()));
            // Nor is any control of the page squeezed below what it needs to show its text
            // (a button's label, a field's digits and descenders).
            QStringList squeezed;
            for (QWidget *control : page->findChildren<QWidget *>()) {
                // A drop-down's or spin box's own field is sized by its box.
                const QWidget *holder = control->parentWidget();
                const bool inner = qobject_cast<const QComboBox *>(holder)
                        || qobject_cast<const QAbstractSpinBox *>(holder);
                const bool shows = !inner
                        && (qobject_cast<QAbstractButton *>(control)
                            || qobject_cast<QLineEdit *>(control)
                            || qobject_cast<QComboBox *>(control)
                            || qobject_cast<QAbstractSpinBox *>(control));
                // The size hint limited by the control's own maximum and then raised to its
                // minimum, which wins. A hint of 80 x 24 with a maximum height of 20 and a minimum
                // width of 90 gives 90 x 20.
                const QSize needed = control->minimumSizeHint()
                                             .boundedTo(control->maximumSize())
                                             .expandedTo(control->minimumSize());
                // isVisibleTo(page) leaves out controls that are hidden on the page itself, since
                // these have no size worth checking.
                if (shows && control->isVisibleTo(page)
                    && (control->width() < needed.width() || control->height() < needed.height()))
                    squeezed << QString("%1 %2 x %3 of %4 x %5")
                                        .arg(control->objectName())
                                        .arg(control->width())
                                        .arg(control->height())
                                        .arg(needed.width())
                                        .arg(needed.height());
            }
            QVERIFY2(squeezed.isEmpty(),
                     qPrintable(page->objectName() + ": " + squeezed.join(", ")));
        }
    }

    // A question still open when the operation ends says that it has ended and how, over a
    // picture of the window as the operation left it, not as it was when the question came.
    void closeQuestionTellsTheEnd_data()
    {
        QTest::addColumn<int>("writeStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("written") << 0 << SuiteWindow::kSucceededCloseMessage;
        QTest::newRow("write failed") << 1 << SuiteWindow::kFailedCloseMessage;
    }

    void closeQuestionTellsTheEnd()
    {
        QFETCH(int, writeStatus);
        QFETCH(QString, message);
        showWindowWithAnImage();
        if (QTest::currentTestFailed())
            return;
        engine->setDelay("WriteChip", 1000);
        // The status the engine gives for the write decides the row: 0 has to end in the success
        // message, 1 in the failure message.
        engine->setStatus("WriteChip", writeStatus);
        QSignalSpy busy(window->getProgrammingPage(), &TargetProgrammingWidget::SignalWidgetBusy);
        window->getProgrammingPage()->findChild<QToolButton *>("toolButton_write")->click();
        QVERIFY(!window->close());
        const QList<UtilsDialog *> dialogs = window->findChildren<UtilsDialog *>();
        QCOMPARE(dialogs.size(), 1);
        QPointer<UtilsDialog> dialog = dialogs.first();
        // Compares whole label texts within the dialog only, so the same words elsewhere in the
        // window don't count.
        const auto says = [&dialog](const QString &text) {
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text() == text)
                    return true;
            }
            return false;
        };
        QVERIFY(says(SuiteWindow::kBusyCloseMessage));
        // Kept as an image because images compare by their pixels. It shows the window at the time
        // of the question and must differ from the picture taken after the end.
        const QImage asked = dialog->backdropPicture().toImage();
        QVERIFY(!asked.isNull());

        QVERIFY(QTest::qWaitFor([&] { return busy.size() == 2; }, TestWaits::kAnswerMs * 2));
        // Waits, because the dialog may change its text a little after the page has signalled the
        // end. The old message must be gone by then, not just joined by the new one.
        QTRY_VERIFY(says(message));
        QVERIFY(dialog);
        QVERIFY(!says(SuiteWindow::kBusyCloseMessage));
        // With nothing left to wait for, the accept button reads differently, and pressing it
        // closes the window without a further question.
        QCOMPARE(dialog->getAcceptButton()->text(), SuiteWindow::kCloseText);
        QVERIFY(dialog->backdropPicture().toImage() != asked);
        dialog->getAcceptButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), TestWaits::kAnswerMs);
    }

    void refusedStoredMcuIsKeptAndExplained()
    {
        // The stored name, the engine's refusal and its message all have to be in place before the
        // window is built, as it takes up the stored target on its own.
        SuiteTestHarness::suiteSettings().setValue("TargetOptions/Target", "GONE123");
        engine->setStatus("CreateTarget", 63);
        engine->setStringResult("GetStatusMsg", "Selected target is unsupported.");
        // Not through build(), which would report kPart right afterwards and so replace the
        // refused target with a good one.
        window = new SuiteWindow(nullptr);
        const QString expected = QStringLiteral("GONE123: Selected target is unsupported.");
        QTRY_VERIFY(!window->findChildren<UtilsDialog *>().isEmpty());
        bool shown = false;
        // Only the beginning is compared, so the label may go on with further advice. The page's
        // log is checked for the same text below.
        for (QLabel *label : window->findChildren<QLabel *>())
            shown = shown || label->text().startsWith(expected);
        QVERIFY(shown);
        auto *page = window->getProgrammingPage();
        for (const char *name : {"toolButton_write", "toolButton_detect", "toolButton_erase"})
            QVERIFY(!page->findChild<QToolButton *>(name)->isEnabled());
        // Nor can the quick toolbar detect a target that is not there.
        QVERIFY(!window->findChild<TargetToolbarFrame *>()
                         ->findChild<QToolButton *>("toolButton_detect")
                         ->isEnabled());
        QVERIFY(page->findChild<UtilsLogger *>()->getLoggerData().contains(expected));
        // Deleted before the settings are read, so that whatever the window stores when it goes is
        // included. The refused name has to survive that.
        delete window;
        window = nullptr;
        QCOMPARE(SuiteTestHarness::suiteSettings().value("TargetOptions/Target").toString(),
                 QStringLiteral("GONE123"));
    }
};

// The .moc file included below holds the meta-object code of FakePlugin and TestSuiteWindow. Both
// are declared in a source file, not in a header, so the program would not link without it.
SUITE_TEST_MAIN(TestSuiteWindow)
#include "tst_suitewindow.moc"

// The firmware update page end to end in process: the process's engine reaches a simulated probe
// in bootloader mode through the fake HID back end; the page scans, lists it, asks, writes the
// carried image into its flash, and sends it back to normal mode when the user cancels.

#include "bootloaderdriver.h"
#include "firmwarepagefixture.h"
#include "halvaneinterface.h"
#include "link/records/tselecteddevice.h"
#include "scanbootloaderdevicewidget.h"
#include "scanprogdevicewidget.h"
#include "simfault.h"
#include "testwaits.h"
#include "utilsbootloader.h"
#include "utilsdialog.h"
#include "utilsdialogprocessing.h"
#include "utilsdialogprocessingcontent.h"
#include "utilslogger.h"
#include "utilsprogressbar.h"
#include "utilswaitingspinner.h"
#include "waitingspinnerwidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

using namespace FirmwarePageFixture;

namespace {
constexpr quint8 kExit = 2;
}

class TestFirmwarePage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<UsbBench> bench;
    HalvaneInterface *engine = nullptr;
    std::unique_ptr<ScanBootloaderDeviceWidget> page;

    QListWidget *list() const { return page->findChild<QListWidget *>("listWidget_devices"); }
    QWidget *row(int i) const { return list()->itemWidget(list()->item(i)); }
    QString rowText(int i, const char *label) const
    {
        return row(i)->findChild<QLabel *>(label)->text();
    }
    UtilsWaitingSpinner *spinner() const
    {
        auto *open = page->findChild<UtilsWaitingSpinner *>("Spinner");
        return open && open->isVisible() ? open : nullptr;
    }
    template<typename Dialog> Dialog *dialog() const
    {
        for (Dialog *found : page->findChildren<Dialog *>()) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }

    // SCAN DEVICES, then the rows once the window has closed; the countdown seen on the way.
    QList<int> scan()
    {
        QSignalSpy busy(page.get(), &ScanDeviceWidget::signalWidgetBusy);
        page->findChild<QToolButton *>("toolButton_scanDevices")->click();
        QList<int> seen;
        const bool ended = QTest::qWaitFor(
                [&] {
                    if (UtilsWaitingSpinner *open = spinner()) {
                        const int left = open->findChild<WaitingSpinnerWidget *>()->countdown();
                        // The countdown may reach 0 just before the window closes.
                        if (left > 0 && (seen.isEmpty() || seen.last() != left))
                            seen << left;
                        if (open->getMessageLabel()->text()
                            != ScanBootloaderDeviceWidget::kWaitingText)
                            seen << -1;
                    }
                    return busy.size() >= 2;
                },
                TestWaits::kAnswerMs * 3);
        if (!ended)
            seen << -2;
        return seen;
    }
    // Bootloader commands (control group 4) the probe received with this command byte.
    int received(quint8 command) const
    {
        int count = 0;
        for (const QByteArray &packet : bench->probe->packetLog().packets(SimDirection::In)) {
            if (packet.size() >= 5 && quint8(packet.at(0)) == 0xA0 && packet.at(1) == 4
                && quint8(packet.at(2)) == command)
                ++count;
        }
        return count;
    }
    bool driverIdle() const
    {
        return QTest::qWaitFor([this] { return page->getDriver()->isIdle(); },
                               TestWaits::kAnswerMs);
    }

private slots:
    void initTestCase()
    {
        bench = std::make_unique<UsbBench>(dir.filePath("usb0"));
        engine = InitializeHalvane(QString(), QString());
        QVERIFY(engine);
    }
    void init()
    {
        page = std::make_unique<ScanBootloaderDeviceWidget>(nullptr, engine);
        page->resize(900, 600);
        page->show();
    }
    void cleanup()
    {
        page.reset();
        bench->probe->core().clearFaults();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase()
    {
        DeInitializeHalvane();
        bench.reset();
    }

    void showsTheCarriedVersion()
    {
        QCOMPARE(page->findChild<QLabel *>("label_versionInfo")->text(),
                 QStringLiteral("Available Firmware Version: 1.7.5"));
        QVERIFY(page->findChild<QLabel *>("label_tip")->isVisible());
    }

    void updatesAProbeInBootloaderMode()
    {
        QCOMPARE(scan(), QList<int>({5, 4, 3, 2, 1}));
        QCOMPARE(list()->count(), 1);
        QCOMPARE(rowText(0, "label_deviceIndex"), QStringLiteral("1."));
        QCOMPARE(rowText(0, "label_deviceSerial"), QString::fromLatin1(kSerial));
        QCOMPARE(rowText(0, "label_currentFw"), QString::fromLatin1(kFirmware));
        QVERIFY(!row(0)->findChild<QLabel *>("label_currentHw")->isVisible());

        auto *update = row(0)->findChild<QToolButton *>("toolButton_usb");
        QCOMPARE(update->text(), QStringLiteral("UPDATE FIRMWARE"));
        update->click();
        UtilsDialog *confirm = dialog<UtilsDialog>();
        QVERIFY(confirm);
        QVERIFY(confirm->findChild<QLabel *>()); // the question is shown
        QCOMPARE(confirm->getAcceptButton()->text(), QStringLiteral("START BOOTLOADING"));
        // Nothing is written before the user agrees.
        QVERIFY(bench->probe->core().bootloaderFlash().startsWith(QByteArray(64, '\xFF')));

        QSignalSpy completed(page.get(), &ScanBootloaderDeviceWidget::signalBootloadingCompleted);
        confirm->getAcceptButton()->click();
        QTRY_VERIFY(dialog<UtilsDialogProcessing>());
        UtilsDialogProcessing *progress = dialog<UtilsDialogProcessing>();
        UtilsDialogProcessingContent *content = progress->getContent();
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return content->getLogger()->getLoggerData().contains(
                                   "Bootloading successful.")
                            && content->getProgressBar()->value() == 100;
                },
                TestWaits::kAnswerMs * 2));
        // A success stays on screen until the user closes it.
        QVERIFY(progress->isVisible());
        QVERIFY(completed.isEmpty());

        UtilsBootloader image(QStringLiteral("://bin/MK66FX1M0XXX18_firmware_enc"),
                              UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, 0x1002, 4096);
        QVERIFY(image.openFile());
        QCOMPARE(bench->probe->core().bootloaderFlash().left(image.getImageBufferSize()),
                 image.getImageBuffer());

        QTRY_VERIFY(content->getButton()->isVisible());
        content->getButton()->click();
        QTRY_COMPARE(completed.size(), 1);
        QCOMPARE(list()->count(), 0);
        QVERIFY(driverIdle());
    }

    // An update started from the keyboard ends with its row gone and the scan list page shown
    // in the page's place: the focus goes on to that page's first control for the probe (SCAN
    // DEVICES here: the list there does not show it), unless the user put it elsewhere in the
    // window meanwhile.
    void theFocusGoesOnToTheScanListPage_data()
    {
        QTest::addColumn<bool>("elsewhereMeanwhile");
        QTest::newRow("focus left to the update") << false;
        QTest::newRow("focus put elsewhere meanwhile") << true;
    }

    void theFocusGoesOnToTheScanListPage()
    {
        QFETCH(bool, elsewhereMeanwhile);
        QWidget window;
        auto *elsewhere = new QLineEdit(&window);
        auto *stack = new QStackedWidget(&window);
        stack->move(0, 40);
        stack->resize(900, 600);
        stack->addWidget(page.get());
        auto *scanList = new ScanProgDeviceWidget(nullptr, engine);
        stack->addWidget(scanList);
        const auto giveBack = qScopeGuard([&] {
            stack->removeWidget(page.get());
            page->setParent(nullptr);
        });
        page->setScanListPage(scanList);
        connect(page.get(), &ScanBootloaderDeviceWidget::signalBootloadingCompleted, stack,
                [stack, scanList] { stack->setCurrentWidget(scanList); });
        window.resize(900, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QCOMPARE(scan(), QList<int>({5, 4, 3, 2, 1}));
        QCOMPARE(list()->count(), 1);
        auto *update = row(0)->findChild<QToolButton *>("toolButton_usb");
        update->setFocus(Qt::TabFocusReason);
        QTest::keyClick(update, Qt::Key_Space);
        UtilsDialog *confirm = dialog<UtilsDialog>();
        QVERIFY(confirm);
        QSignalSpy completed(page.get(), &ScanBootloaderDeviceWidget::signalBootloadingCompleted);
        confirm->getAcceptButton()->click();
        QTRY_VERIFY(dialog<UtilsDialogProcessing>());
        UtilsDialogProcessingContent *content = dialog<UtilsDialogProcessing>()->getContent();
        if (elsewhereMeanwhile)
            elsewhere->setFocus(Qt::MouseFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return content->getButton()->isVisible(); },
                                TestWaits::kAnswerMs * 2));
        content->getButton()->click();
        QTRY_COMPARE(completed.size(), 1);
        QCOMPARE(stack->currentWidget(), scanList);
        QWidget *expected = elsewhereMeanwhile
                ? static_cast<QWidget *>(elsewhere)
                : scanList->findChild<QToolButton *>("toolButton_scanDevices");
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        QVERIFY(driverIdle());
    }

    // SCAN DEVICES pressed from the keyboard, and an update asked for from the keyboard and
    // then turned down (its row goes with the list scanned anew): the focus ends on SCAN DEVICES,
    // never on a control outside the page.
    void theFocusStaysOnThePage_data()
    {
        QTest::addColumn<QString>("answer"); // empty: the scan alone
        QTest::newRow("SCAN DEVICES") << QString();
        QTest::newRow("UPDATE FIRMWARE, CANCEL") << "Tab Space";
        QTest::newRow("UPDATE FIRMWARE, Escape") << "Escape";
    }
    void theFocusStaysOnThePage()
    {
        QFETCH(QString, answer);
        QWidget window;
        // Before the page in the Tab chain, as the window's other controls are.
        auto *elsewhere = new QLineEdit(&window);
        page->setParent(&window);
        page->move(0, 40);
        const auto giveBack = qScopeGuard([&] { page->setParent(nullptr); });
        window.resize(900, 640);
        window.show();
        page->show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *scanDevices = page->findChild<QToolButton *>("toolButton_scanDevices");

        QSignalSpy busy(page.get(), &ScanDeviceWidget::signalWidgetBusy);
        scanDevices->setFocus(Qt::TabFocusReason);
        QTest::keyClick(scanDevices, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return busy.size() >= 2 && !spinner(); },
                                TestWaits::kAnswerMs * 3));
        QCOMPARE(list()->count(), 1);
        if (!answer.isEmpty()) {
            QVERIFY(QTest::qWaitForWindowActive(&window));
            auto *update = row(0)->findChild<QToolButton *>("toolButton_usb");
            update->setFocus(Qt::TabFocusReason);
            QTest::keyClick(update, Qt::Key_Space);
            UtilsDialog *confirm = dialog<UtilsDialog>();
            QVERIFY(confirm);
            QVERIFY(QTest::qWaitForWindowActive(confirm));
            QTRY_VERIFY(QApplication::focusWidget()
                        && confirm->isAncestorOf(QApplication::focusWidget()));
            for (const QString &key : answer.split(' ')) {
                QTest::keyClick(QApplication::focusWidget(),
                                key == "Tab"      ? Qt::Key_Tab
                                        : key == "Escape" ? Qt::Key_Escape
                                                          : Qt::Key_Space);
            }
            QTRY_VERIFY(!dialog<UtilsDialog>());
            QVERIFY(driverIdle());
        }
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::qWait(300);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus == scanDevices,
                 qPrintable(QString("the focus is on %1 (%2)")
                                    .arg(focus ? focus->objectName() : QString("nothing"),
                                         focus ? focus->metaObject()->className() : "")));
        Q_UNUSED(elsewhere)
    }

    void aFailedWriteLeavesTheProbeForAnotherTry()
    {
        page->setScanWindowSeconds(1);
        scan();
        QCOMPARE(list()->count(), 1);
        const int exits = received(kExit);
        // The probe stops taking blocks half way.
        bench->probe->core().injectFault(
                SimFault{SimFault::Kind::ForceStatus, 1, SimRequestFilter::control(4, 4), 1000});
        row(0)->findChild<QToolButton *>("toolButton_usb")->click();
        QVERIFY(dialog<UtilsDialog>());
        dialog<UtilsDialog>()->getAcceptButton()->click();
        QTRY_VERIFY(dialog<UtilsDialogProcessing>());
        UtilsDialogProcessing *progress = dialog<UtilsDialogProcessing>();
        QVERIFY(QTest::qWaitFor([&] { return progress->isEndShown(); }, TestWaits::kAnswerMs * 2));
        const QString log = progress->getContent()->getLogger()->getLoggerData();
        QVERIFY2(log.contains("Firmware write error."), qPrintable(log));
        QVERIFY(!log.contains("Bootloading successful."));
        progress->getContent()->getButton()->click();
        QVERIFY(driverIdle());
        // Still in bootloader mode, never sent back: a new scan lists it again.
        QVERIFY(bench->probe->core().isBootloaderMode());
        QCOMPARE(received(kExit), exits);
        bench->probe->core().clearFaults();
        scan();
        QCOMPARE(list()->count(), 1);
    }

    void cancelSendsTheProbeBack()
    {
        page->setScanWindowSeconds(1);
        scan();
        QCOMPARE(list()->count(), 1);
        row(0)->findChild<QToolButton *>("toolButton_usb")->click();
        UtilsDialog *confirm = dialog<UtilsDialog>();
        QVERIFY(confirm);
        QVERIFY(bench->probe->core().isBootloaderMode());
        const int exits = received(kExit);
        confirm->getCancelButton()->click();
        // The probe is sent back once. (The simulated probe stays enumerated in bootloader mode
        // until told to re-enumerate, so the pass that follows may hold it again.)
        const bool sent = QTest::qWaitFor([&] { return received(kExit) >= exits + 1; },
                                          TestWaits::kAnswerMs);
        QVERIFY2(sent, qPrintable(QString("exits %1 held %2 idle %3 mode %4")
                                          .arg(received(kExit) - exits)
                                          .arg(page->getDriver()->getBootloaderDevices().size())
                                          .arg(page->getDriver()->isIdle())
                                          .arg(bench->probe->core().isBootloaderMode())));
        QCOMPARE(list()->count(), 0);
        QVERIFY(driverIdle());
        QCOMPARE(received(kExit), exits + 1);
    }

    void leavingThePageSendsTheProbeBack()
    {
        page->setScanWindowSeconds(1);
        scan();
        QCOMPARE(list()->count(), 1);
        const int exits = received(kExit);
        page->hide();
        QVERIFY(QTest::qWaitFor([&] { return received(kExit) == exits + 1; },
                                TestWaits::kAnswerMs));
        QVERIFY(driverIdle());
        QVERIFY(page->getDriver()->getBootloaderDevices().isEmpty());
    }

    void shortInformationGivesNoRow()
    {
        // The probe's information reply carries fewer than 8 payload bytes.
        bench->probe->core().injectFault(SimFault{SimFault::Kind::ShortenPayload, 4,
                                                  SimRequestFilter::control(4, 6), 1000});
        page->setScanWindowSeconds(1);
        scan();
        QVERIFY(driverIdle());
        QCOMPARE(list()->count(), 0);
        QVERIFY(page->findChild<QLabel *>("label_tip")->isVisible());
        // The empty list says that the scan found nothing.
        auto *info = page->findChild<QLabel *>("label_scanInfo");
        QVERIFY(info->isVisible());
        QCOMPARE(info->text(), ScanBootloaderDeviceWidget::kNothingFoundText);
    }

    // The scan lets go of the probe the user had selected, and the page says so; a scan with
    // none selected says nothing of it, and a probe selected again takes the word away.
    void scanSaysThatItDeselectedTheProbe()
    {
        TSelectedDevice chosen;
        chosen.linkType = COMMUNICATION_NETWORK;
        chosen.ipAddress = 0x7F000002;
        chosen.debugPort = 49002;
        qstrncpy(chosen.deviceName, "Bench", sizeof chosen.deviceName);
        QCOMPARE(engine->SelectDevice(chosen, QByteArray("")), 0);
        page->setScanWindowSeconds(1);
        scan();
        QVERIFY(!engine->CheckIfDeviceExists());
        auto *note = page->findChild<QLabel *>("label_deselected");
        QVERIFY(note);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(),
                 QStringLiteral("The scan deselected \"Bench\", the selected device: select it "
                                "again on the Scan List page once the update is done."));
        QVERIFY(driverIdle());

        QCOMPARE(engine->SelectDevice(chosen, QByteArray("")), 0);
        QVERIFY(note->isHidden());
        engine->DeselectDevice();
        scan();
        QVERIFY(driverIdle());
        QVERIFY(note->isHidden());
    }
};

SCAN_TEST_MAIN(TestFirmwarePage)
#include "tst_firmwarepage.moc"

// The scan list page and the programmer page against the fake engine: when a scan starts and
// over which links, the options tab, the rows drawn from a scan, the selection and deselection
// of a probe with their engine calls, and what a failed configuration read shows.

#include "progitemwidget.h"
#include "remotescanaddresses.h"
#include "scaninterfaceoptions.h"
#include "scanprogdevicewidget.h"
#include "scantestsupport.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilsipedit.h"
#include "utilswaitingspinner.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QToolButton>

using ScanTestSupport::Probe;

namespace {
const Probe kBoth{"SER-A", "Probe A", 0x7F000002, 1, -60, 49002, 49003, QByteArray::fromHex("01")};
// Listed for USB only. Its address is zero, which the row prints as "None".
const Probe kUsb{"SER-B", "Probe B", 0, 0, 0, 0, 0, QByteArray()};
// Listed for the network only, so its row hides the USB button.
const Probe kWifi{"SER-C", "Probe C", 0x7F000003, 0, -70, 49002, 49003, QByteArray()};
} // namespace

// Each test runs against a fresh fake engine and cleared settings from init(). A test first stores
// settings and engine answers, then calls build(), then scan(), and finally reads the drawn rows
// or the engine's recorded calls. Settings written after build() would come too late for the
// checks that read them from the page.
class TestScanPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeEngine> engine;
    // Owned by the test through this raw pointer and deleted in cleanup(). A test that deletes the
    // page itself has to set this to null, and one that gives it a parent has to take it back
    // before that parent goes.
    ScanProgDeviceWidget *page = nullptr;

    // Finds by object name, so the names in the page's form are part of what these tests rely on.
    template<typename T> T *child(const char *name) const { return page->findChild<T *>(name); }
    QListWidget *list() const { return child<QListWidget>("listWidget_devices"); }

    // The row widgets last only until the next scan starts, which clears the list. Fetch a row
    // again after every scan instead of keeping the pointer.
    ProgItemWidget *row(int i) const
    {
        return qobject_cast<ProgItemWidget *>(list()->itemWidget(list()->item(i)));
    }
    QString rowText(int i, const char *label) const
    {
        return row(i)->findChild<QLabel *>(label)->text();
    }
    QToolButton *rowButton(int i, const char *name) const
    {
        return row(i)->findChild<QToolButton *>(name);
    }

    // Counts engine calls, not presses of SCAN DEVICES: each link is a call of its own, so one
    // scan over both links adds 2.
    int scans() const { return engine->callsNamed("ScanDevices").size(); }

    // The message of the spinner the page shows, empty when none.
    QString spinnerText() const
    {
        // The spinner may exist while hidden, so its message counts only while it is visible.
        auto *spinner = page->findChild<UtilsWaitingSpinner *>("Spinner");
        return spinner && spinner->isVisible() ? spinner->getMessageLabel()->text() : QString();
    }

    // With the default true, showing the page starts no scan, so the calls a test sees come from
    // its own actions. False makes the page scan over USB as soon as it is shown.
    void build(bool probeSelected = true)
    {
        // Set before the page exists, because the page acts on this answer when it is shown.
        engine->setBoolResult("CheckIfDeviceExists", probeSelected);
        // Without a parent the page is a window of its own, and nothing but the test deletes it.
        page = new ScanProgDeviceWidget(nullptr, engine.get());
        page->resize(700, 560);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
    }

    // Scans with SCAN DEVICES and waits until the rows are drawn.
    void scan()
    {
        // The spy is connected before the click so that no busy signal is missed. The wait below
        // then needs at least one signal and a last one of false; without the first condition it
        // would read from an empty list.
        QSignalSpy busy(page, &ScanDeviceWidget::signalWidgetBusy);
        child<QToolButton>("toolButton_scanDevices")->click();
        QVERIFY(QTest::qWaitFor([&] { return !busy.isEmpty() && !busy.last().first().toBool(); },
                                TestWaits::kAnswerMs));
    }

    // Sets what the engine reports as selected from now on. Rows already drawn keep their marks,
    // so call this before the scan whose rows should show the selection.
    void selectedProbe(const Probe &probe, COMMUNICATION_TYPE type)
    {
        // Goes through ScanListItem's own conversion, so the record is built from the same list
        // item type the page's code offers instead of being filled in by hand.
        const TSelectedDevice device
                = ScanListItem(ScanTestSupport::item(probe), type).toSelectedDevice(type);
        engine->setOutput("GetSelectedDevice", device);
    }

private slots:
    void init()
    {
        ScanTestSupport::clearSettings();
        engine = std::make_unique<FakeEngine>();
        // Probe A is in both answers, so the four entries give three rows after a scan over both
        // links, and two rows after a scan over one.
        ScanTestSupport::answerScans(
                *engine,
                {{COMMUNICATION_NETWORK, {kBoth, kWifi}}, {COMMUNICATION_USB_HID, {kUsb, kBoth}}});
    }

    void cleanup()
    {
        // The page holds a plain pointer to the engine, so it goes first. Events still queued then
        // run during the wait while the engine is alive, and only after that is the engine
        // destroyed. Deleting null is harmless for a test that has already deleted its page.
        delete page;
        page = nullptr;
        QTest::qWait(TestWaits::kSilenceMs);
        engine.reset();
    }

    void showScansUsbOnlyWithoutASelectedProbe_data()
    {
        QTest::addColumn<bool>("probeSelected");
        QTest::newRow("probe selected") << true;
        QTest::newRow("none selected") << false;
    }
    void showScansUsbOnlyWithoutASelectedProbe()
    {
        QFETCH(bool, probeSelected);
        // A stored 1 is the "WiFi only" choice, as storedChoiceShowsInTheBox() shows. The USB scan
        // expected below therefore proves that the scan on showing does not follow the stored
        // choice.
        ScanTestSupport::suiteSettings().setValue("Scan interface selection/Interface0", 1);
        build(probeSelected);
        if (probeSelected) {
            // That no scan starts can be checked only after giving one time to start.
            QTest::qWait(TestWaits::kSilenceMs);
            QCOMPARE(scans(), 0);
            QVERIFY(child<QLabel>("label_scanInfo")->isVisible());
            QCOMPARE(child<QLabel>("label_scanInfo")->text(), ScanProgDeviceWidget::kNoDevicesText);
            return;
        }
        // The USB answer holds probes B and A, hence two rows.
        QTRY_COMPARE(list()->count(), 2);
        const auto calls = engine->callsNamed("ScanDevices");
        // Exactly one call: the network is not scanned as well. Argument 1 of ScanDevices is the
        // link, argument 2 the product id.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().arguments.value(1).toInt(), int(COMMUNICATION_USB_HID));
        QCOMPARE(calls.first().arguments.value(2).toInt(), int(ScanProgDeviceWidget::kProductId));
    }

    // The values are stored in turn under Interface0, Interface1 and so on. Having nothing stored
    // and having both links stored select the same entry, index 0.
    void storedChoiceShowsInTheBox_data()
    {
        QTest::addColumn<QVariantList>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("nothing stored") << QVariantList{} << 0;
        QTest::newRow("USB only") << QVariantList{0} << 1;
        QTest::newRow("WiFi only") << QVariantList{1} << 2;
        QTest::newRow("both") << QVariantList{0, 1} << 0;
    }
    void storedChoiceShowsInTheBox()
    {
        QFETCH(QVariantList, stored);
        {
            // The inner scope destroys the settings object, which writes its values out, before
            // build() makes a page that reads them.
            QSettings settings = ScanTestSupport::suiteSettings();
            for (int i = 0; i < stored.size(); ++i)
                settings.setValue(QStringLiteral("Scan interface selection/Interface%1").arg(i),
                                  stored.at(i));
        }
        build();
        QTEST(child<QComboBox>("comboBox_selectedInterface")->currentIndex(), "index");
    }

    void interfaceChoiceOrdersTheScan_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("scanned");
        // The order counts: with both links chosen, the network (1) is scanned before USB (0).
        QTest::newRow("USB and Wifi") << 0 << QList<int>{1, 0};
        QTest::newRow("USB only") << 1 << QList<int>{0};
        QTest::newRow("WiFi only") << 2 << QList<int>{1};
    }
    void interfaceChoiceOrdersTheScan()
    {
        QFETCH(int, index);
        QFETCH(QList<int>, scanned);
        build();
        auto *box = child<QComboBox>("comboBox_selectedInterface");
        // A combo box reports a change only when its index differs. It starts at 0 here, so
        // choosing 0 directly would tell the page nothing; going 0, 1, 0 makes the final choice a
        // real change. For 1 and 2 this line changes nothing and the next one is the change.
        box->setCurrentIndex(index == 0 ? 1 : 0);
        box->setCurrentIndex(index);
        scan();
        QList<int> types;
        // No clearing is needed first, since build() with a selected probe has made no ScanDevices
        // call.
        for (const FakeEngine::Call &call : engine->callsNamed("ScanDevices"))
            types.append(call.arguments.value(1).toInt());
        QCOMPARE(types, scanned);
    }

    void remoteAddressesOnScan_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("disabled") << false;
        QTest::newRow("enabled") << true;
    }
    void remoteAddressesOnScan()
    {
        QFETCH(bool, enabled);
        {
            QSettings settings = ScanTestSupport::suiteSettings();
            // Besides the switch, one address and one key that belongs to none of the five editors
            // are stored, to see which of them a scan keeps.
            settings.setValue("Network Addresses/RemoteEnabled", enabled);
            settings.setValue("Network Addresses/Address1", "10.1.2.3");
            settings.setValue("Network Addresses/Legacy", "10.9.9.9");
        }
        build();
        QList<UtilsIpEdit *> edits;
        for (int i = 1; i <= 5; ++i)
            edits.append(child<UtilsIpEdit>(
                    qPrintable(QStringLiteral("ipEdit_remoteAddress%1").arg(i))));
        QCOMPARE(edits.at(1)->getAddress(), 0x0A010203u);
        for (UtilsIpEdit *edit : std::as_const(edits))
            QCOMPARE(edit->isEnabled(), enabled);
        // Changes only the editor. The store is checked after the click, where starting the scan
        // writes the value if remote addresses are enabled.
        edits.at(0)->setAddress(0x7F000003);

        // Clicked directly instead of through scan(), because the spinner and the store are
        // checked right after the click, before the pass has ended.
        child<QToolButton>("toolButton_scanDevices")->click();
        QCOMPARE(spinnerText(), QStringLiteral("Scanning in progress..."));
        RemoteScanAddresses *store = page->getRemoteScanAddresses();
        if (enabled) {
            QCOMPARE(store->value("Address0"), QStringLiteral("127.0.0.3"));
            QCOMPARE(store->value("Address1"), QStringLiteral("10.1.2.3"));
            QCOMPARE(store->value("Address4"), QStringLiteral("0.0.0.0"));
            QVERIFY(store->value("Legacy").isEmpty());
        } else {
            QVERIFY(store->value("Address0").isEmpty());
            QCOMPARE(store->value("Legacy"), QStringLiteral("10.9.9.9"));
        }
        QTRY_VERIFY(spinnerText().isEmpty());

        // The switch enables and disables every editor at once.
        auto *remote = child<QComboBox>("comboBox_remoteAddressScan");
        // Index 0 is on and index 1 is off, so this picks the opposite of the stored state.
        remote->setCurrentIndex(enabled ? 1 : 0);
        for (UtilsIpEdit *edit : std::as_const(edits))
            QCOMPARE(edit->isEnabled(), !enabled);
    }

    void rowsOfAScan()
    {
        build();
        // Before the scan, since the marks are drawn together with the rows.
        selectedProbe(kWifi, COMMUNICATION_NETWORK);
        scan();
        QCOMPARE(list()->count(), 3);
        QVERIFY(!child<QLabel>("label_scanInfo")->isVisible());
        struct Expected
        {
            const char *index, *name, *serial, *ip;
            bool usb, wifi;
        };
        // The network's probes A and C come first, then B, which only USB adds. Probe A is not
        // repeated for its USB answer; it gets both link buttons instead.
        const Expected expected[] = {{"1.", "Probe A", "SER-A", "127.0.0.2", true, true},
                                     {"2.", "Probe C", "SER-C", "127.0.0.3", false, true},
                                     {"3.", "Probe B", "SER-B", "None", true, false}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rowText(i, "label_deviceIndex"), QLatin1String(expected[i].index));
            QCOMPARE(rowText(i, "label_deviceName"), QLatin1String(expected[i].name));
            QCOMPARE(rowText(i, "label_deviceSerial"), QLatin1String(expected[i].serial));
            QCOMPARE(rowText(i, "label_ip"), QLatin1String(expected[i].ip));
            // isHidden() tells whether the button itself was hidden, whatever the state of its
            // parents, which isVisible() would mix in.
            QCOMPARE(!rowButton(i, "toolButton_usb")->isHidden(), expected[i].usb);
            QCOMPARE(!rowButton(i, "toolButton_wifi")->isHidden(), expected[i].wifi);
            // Only the selected probe's row is marked, on its selected link.
            const bool marked = i == 1;
            QCOMPARE(rowButton(i, "toolButton_wifi")->isChecked(), marked);
            QCOMPARE(rowButton(i, "toolButton_wifi")->toolTip(),
                     marked ? QStringLiteral("Deselect current interface")
                            : QStringLiteral("Select WiFi as interface to device"));
            QVERIFY(!rowButton(i, "toolButton_usb")->isChecked());
        }
    }

    void emptyScanShowsTheTip()
    {
        // Replaces the answers from init(), so both links report nothing.
        ScanTestSupport::answerScans(*engine, {});
        build();
        scan();
        QCOMPARE(list()->count(), 0);
        QVERIFY(child<QLabel>("label_scanInfo")->isVisible());
        QCOMPARE(child<QLabel>("label_scanInfo")->text(), ScanProgDeviceWidget::kNoDevicesText);
    }

    void selectingAProbe()
    {
        build();
        scan();
        // Drops the calls of the first scan. From here scans() > 0 can only mean the rescan, and
        // the order below starts at the click.
        engine->clearCalls();
        rowButton(0, "toolButton_wifi")->click();
        QCOMPARE(spinnerText(), QStringLiteral("Selecting device..."));
        // The rescan after the (successful) read draws the rows again.
        selectedProbe(kBoth, COMMUNICATION_NETWORK);
        QTRY_VERIFY_WITH_TIMEOUT(scans() > 0 && list()->count() == 3, TestWaits::kAnswerMs);
        QStringList order;
        for (const FakeEngine::Call &call : engine->calls()) {
            // Of the configuration calls, only those with 3 as their second argument enter the
            // list; the others are passed over. The entry joins the first argument and the value
            // list, giving "configure 1 ssl 1" here.
            if (call.name == "ConfigureCommunication" && call.arguments.value(1).toInt() == 3)
                order << "configure " + call.arguments.value(0).toString() + " ssl "
                                + call.arguments.value(2).toStringList().join(',');
            else if (call.name == "DeselectDevice" || call.name == "GetDeviceConfiguration")
                order << call.name;
            else if (call.name == "SelectDevice")
                order << "SelectDevice " + call.arguments.value(1).toByteArray().toHex();
        }
        // The configuration has to come before the selection, the old selection is let go before
        // the new one is made, and the device configuration is read last. The 01 is probe A's own
        // bytes in hex.
        QCOMPARE(order,
                 (QStringList{"configure 1 ssl 1", "DeselectDevice", "SelectDevice 01",
                              "GetDeviceConfiguration"}));
        QTRY_VERIFY(rowButton(0, "toolButton_wifi")->isChecked());
    }

    // A probe selected or let go from the keyboard (Space on its link button), and SCAN
    // DEVICES pressed from the keyboard: once the list is drawn again the focus is on the same
    // probe's button of that link, or on SCAN DEVICES, not elsewhere on the page or outside it.
    void theKeyboardFocusStaysWhereItWas_data()
    {
        QTest::addColumn<QString>("pressed"); // a button of the first row, else SCAN DEVICES
        QTest::addColumn<bool>("selectedBefore");
        QTest::newRow("select over Wi-Fi") << "toolButton_wifi" << false;
        QTest::newRow("let go over Wi-Fi") << "toolButton_wifi" << true;
        QTest::newRow("SCAN DEVICES") << "toolButton_scanDevices" << false;
    }
    void theKeyboardFocusStaysWhereItWas()
    {
        QFETCH(QString, pressed);
        QFETCH(bool, selectedBefore);
        QWidget window;
        // Before the page in the Tab chain, as the window's other controls are.
        new QLineEdit(&window);
        build();
        // Giving a widget a new parent hides it, which is why the page is shown again below after
        // build() has already shown it.
        page->setParent(&window);
        page->move(0, 40);
        // The window would delete the page as its child, and cleanup() would then delete it a
        // second time. The guard is declared after the window, so it runs first and also covers an
        // early return from a failed check.
        const auto giveBack = qScopeGuard([this] { page->setParent(nullptr); });
        window.resize(700, 600);
        window.show();
        page->show();
        // Qt has a focus widget only while one of the application's windows is active, so the test
        // cannot go on without this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (selectedBefore)
            selectedProbe(kBoth, COMMUNICATION_NETWORK);
        scan();
        // Created after the first scan, so it holds only the signals of the action under test.
        QSignalSpy busy(page, &ScanDeviceWidget::signalWidgetBusy);
        const int scansBefore = scans();
        const bool onRow = pressed != QLatin1String("toolButton_scanDevices");
        // Looks the button up at each use: the rescan replaces the rows, and the last check has to
        // compare the focus with the new button, not the one that was pressed.
        auto control = [&] {
            return onRow ? rowButton(0, qPrintable(pressed))
                         : child<QToolButton>("toolButton_scanDevices");
        };
        if (onRow)
            QCOMPARE(control()->isChecked(), selectedBefore);
        control()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control(), Qt::Key_Space);
        // Prepares what the rescan will find: probe A when it was just selected, and no probe
        // after letting go or after a plain scan.
        if (onRow && !selectedBefore)
            selectedProbe(kBoth, COMMUNICATION_NETWORK);
        else
            engine->setOutput("GetSelectedDevice", TSelectedDevice());
        // A higher call count alone is too early, because the call is recorded before the rows are
        // drawn. The list must be full again, the last busy signal false and the spinner gone.
        QTRY_VERIFY_WITH_TIMEOUT(scans() > scansBefore && list()->count() == 3 && !busy.isEmpty()
                                         && !busy.last().first().toBool()
                                         && spinnerText().isEmpty(),
                                 TestWaits::kAnswerMs);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Leaves time for a late change of focus, so that the check sees where it finally rests.
        QTest::qWait(200);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus == control(),
                 qPrintable(QString("the focus is on %1 (%2)")
                                    .arg(focus ? focus->objectName() : QString("nothing"),
                                         focus ? focus->metaObject()->className() : "")));
    }

    // The first control the keyboard reaches on the page for a probe: its row's first link
    // button when the list shows the probe (over both links, or over Wi-Fi alone), else SCAN
    // DEVICES.
    void firstControlForAProbe_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("button");
        QTest::newRow("over both links") << "SER-A" << "toolButton_usb";
        QTest::newRow("over Wi-Fi alone") << "SER-C" << "toolButton_wifi";
        QTest::newRow("not listed") << "SER-X" << "toolButton_scanDevices";
        QTest::newRow("no probe") << QString() << "toolButton_scanDevices";
    }

    void firstControlForAProbe()
    {
        QFETCH(QString, serial);
        QFETCH(QString, button);
        build();
        scan();
        // A serial that is not listed, or an empty one, still gives a control and never null.
        QWidget *control = page->firstControlFor(serial);
        QVERIFY(control);
        QCOMPARE(control->objectName(), button);
        if (button == QLatin1String("toolButton_scanDevices")) {
            QCOMPARE(control, child<QToolButton>("toolButton_scanDevices"));
            return;
        }
        // Each row has buttons of the same names, so the name checked above does not show which
        // row the control is on. The row that contains it is searched for and its serial compared.
        bool onTheProbesRow = false;
        for (int i = 0; i < list()->count(); ++i) {
            if (row(i)->isAncestorOf(control))
                onTheProbesRow = rowText(i, "label_deviceSerial") == serial;
        }
        QVERIFY(onTheProbesRow);
    }

    void failedConfigurationRead_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("asksPassword");
        QTest::addColumn<QString>("text");
        // Only 13 and 14 bring a password field along with their text. Status 4 also speaks of the
        // password but has no field, and 31 takes the general text.
        QTest::newRow("config link refused") << 13 << true
                                             << "WiFi link-config authentication failed! \nPlease "
                                                "enter correct WiFi link password";
        QTest::newRow("debug link refused") << 14 << true
                                            << "WiFi link-debug authentication failed! \nPlease "
                                               "enter correct WiFi link password";
        QTest::newRow("authentication") << 4 << false
                                        << "WiFi link authentication failed! \nPlease enter "
                                           "correct WiFi link password";
        QTest::newRow("other") << 31 << false
                               << "Reading configuration failed.\nPlease reload from "
                                  "\"Configuration\" window.";
    }
    void failedConfigurationRead()
    {
        QFETCH(int, status);
        QFETCH(bool, asksPassword);
        QFETCH(QString, text);
        build();
        scan();
        // Set before the click, because selecting a probe goes on to read its configuration, and
        // that read has to fail.
        engine->setStatus("GetDeviceConfiguration", status);
        rowButton(0, "toolButton_wifi")->click();
        UtilsDialog *dialog = nullptr;
        // The dialog comes up some time after the click, so the lookup is repeated and the pointer
        // kept from the try that succeeds.
        QTRY_VERIFY((dialog = page->findChild<UtilsDialog *>()));
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);
        bool shown = false;
        // The dialog may hold several labels; it is enough that one of them has exactly this text.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            shown = shown || label->text() == text;
        QVERIFY(shown);
        auto *field = dialog->findChild<QLineEdit *>();
        QCOMPARE(field != nullptr, asksPassword);
        if (field)
            QCOMPARE(field->echoMode(), QLineEdit::Password);
        // The list stays usable: closing the dialog rescans.
        const int before = scans();
        // The rescan must follow even though the read failed and no password was given.
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(scans() > before && list()->count() == 3, TestWaits::kAnswerMs);
    }

    void deselectingTheSelectedProbe()
    {
        build();
        selectedProbe(kBoth, COMMUNICATION_USB_HID);
        scan();
        QVERIFY(rowButton(0, "toolButton_usb")->isChecked());
        engine->clearCalls();
        // Set before the click so that the rescan finds no selected probe, whenever it asks.
        engine->setOutput("GetSelectedDevice", TSelectedDevice());
        rowButton(0, "toolButton_usb")->click();
        // The click itself does not clear the mark. It stays until the rescan draws the rows
        // again.
        QVERIFY(rowButton(0, "toolButton_usb")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(scans() > 0 && list()->count() == 3, TestWaits::kAnswerMs);
        QStringList order;
        for (const FakeEngine::Call &call : engine->calls()) {
            // SelectDevice is collected too, so that the comparison below fails if letting go were
            // to select something.
            if (call.name == "WiFiServerStart" || call.name == "DeselectDevice"
                || call.name == "SelectDevice")
                order << call.name;
        }
        // WiFiServerStart comes before the deselection, even though the probe was selected over
        // USB.
        QCOMPARE(order, (QStringList{"WiFiServerStart", "DeselectDevice"}));
        for (int i = 0; i < list()->count(); ++i) {
            QVERIFY(!rowButton(i, "toolButton_usb")->isChecked());
            QVERIFY(!rowButton(i, "toolButton_wifi")->isChecked());
        }
    }

    void rowOfAnEarlierListSelectsNothing()
    {
        build();
        scan();
        // The list has rows 0 to 2, so 7 lies past its end and -1 before its start. Both must be
        // turned away before the engine is asked to select anything.
        page->slotSelectNewDeviceStarted(7, COMMUNICATION_USB_HID);
        page->slotSelectNewDeviceStarted(-1, COMMUNICATION_USB_HID);
        QVERIFY(engine->callsNamed("SelectDevice").isEmpty());
        // A scan start clears the rows at once, so none of the earlier ones can be clicked.
        child<QToolButton>("toolButton_scanDevices")->click();
        QCOMPARE(list()->count(), 0);
        QTRY_COMPARE(list()->count(), 3);
    }

    void destroyedWhileScanningAwaitsThePass()
    {
        // Slow enough that the page is deleted while the pass is still running.
        engine->setDelay("ScanDevices", 400);
        // With no probe selected, showing the page starts the scan, so no click is needed.
        build(false);
        QTRY_VERIFY(scans() > 0);
        // The destructor has to wait for the running pass, since the pass uses the page's list.
        // The pointer is then nulled so that cleanup() does not delete the page again.
        delete page;
        page = nullptr;
        // Every pass ended before the page and its list were gone.
        for (const FakeEngine::Call &call : engine->callsNamed("ScanDevices"))
            QVERIFY(call.endedMs > 0);
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
SCAN_TEST_MAIN(TestScanPages)
#include "tst_scanpages.moc"

// The configuration page against a scripted engine: the record it builds from its form byte by
// byte, what it shows of a record, and the input it refuses.

#include "deviceconfigtestsupport.h"
#include "deviceconfigwidget.h"
#include "fakeengine.h"
#include "ipaddresswidget.h"
#include "macaddresswidget.h"
#include "utilsdialog.h"
#include "utilshelpassistant.h"
#include "utilshelpcontextmenu.h"
#include "utilsipedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>

using namespace DeviceConfigTestSupport;

// Drives a real configuration page through its slots, child controls and buttons, while a scripted
// engine stands in for the probe. Qt Test calls init() and cleanup() around each data row, so a
// test starts with a new engine and a new page and shares no state with the one before. The usual
// path is show() to put a record in the form, an edit or click on a control found by object name,
// then a comparison of the stored bytes, the dialogs opened or the calls the engine recorded.
// Expected bytes are given at absolute offsets in TConfiguration, so a change to that layout means
// changing the tables here.
class TestDeviceConfigPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeEngine> engine;
    // Declared after the engine because the page is given a raw pointer to it: members are
    // destroyed in reverse order, so the page goes first even if cleanup() has not run.
    std::unique_ptr<DeviceConfigWidget> page;

    // Looks through the whole widget tree below the page. A missing name and a control of another
    // type both end in qFatal(), which aborts the run, so callers use the result without a null
    // check.
    template<typename T> T *child(const char *name)
    {
        T *widget = page->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    // The engine announces a probe with `record` as its configuration.
    void show(const TConfiguration &record)
    {
        // The record has to be scripted before the slots run, as the page asks for the cached
        // configuration while it handles them. The probe is selected first and its configuration
        // announced second, the same order buttonsFollowTheProbeAndItsConfiguration() walks
        // through.
        engine->setOutput("GetCachedDeviceConfiguration", record);
        page->SlotSelectedDeviceChanged(true);
        page->SlotConfigurationOfDeviceChanged(true);
    }

    // Types each character as the keyboard would, whatever its code.
    static void type(QWidget *field, const QString &text)
    {
        // The key code is 0 and the character travels only as the event's text, which is what
        // QLineEdit inserts. That lets characters without a key of their own, such as the euro
        // sign, reach the field. sendEvent() delivers at once, so the event can live on the stack.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }

    // A control by object name; "ipEdit_dns/2" is the third octet field of that address editor.
    QWidget *control(const QString &path)
    {
        // A path without a slash gives one part and is looked up as a plain object name. With a
        // slash the second part is a zero-based octet index, so "ipEdit_staIp/0" is the leftmost
        // field.
        const QStringList parts = path.split(QLatin1Char('/'));
        if (parts.size() == 2)
            return child<UtilsIpEdit>(qPrintable(parts.at(0)))
                    ->getLineEditWidgets(uchar(parts.at(1).toInt()));
        return child<QWidget>(qPrintable(path));
    }

    // Moves the form into the page's record and returns that record as bytes. A refusal is only
    // logged and the record is returned anyway, so the caller's byte comparison is what fails,
    // with the reason printed above it.
    QByteArray stored()
    {
        QString problem;
        if (!page->formToConfiguration(&problem))
            qWarning("refused: %s", qPrintable(problem));
        return bytes(page->configuration());
    }

private slots:
    void init()
    {
        // The engine must exist before the page, whose constructor receives its pointer.
        engine = std::make_unique<FakeEngine>();
        page = std::make_unique<DeviceConfigWidget>(nullptr, engine.get());
    }
    void cleanup()
    {
        // Reverse order of init(): the page may still use its engine while it is being destroyed.
        page.reset();
        engine.reset();
    }

    // Each row pairs the record shown with the record expected back. They are equal for "full" and
    // differ in the other two rows only where the form normalises a value.
    void formRoundTripsARecordUnchanged_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("expected");
        const TConfiguration full = fullRecord();
        QTest::newRow("full") << bytes(full) << bytes(full);
        // Out-of-list values come back as read; the Wi-Fi mode shows station and is stored so.
        TConfiguration outOfList = outOfListRecord();
        TConfiguration outOfListStored = outOfList;
        // The form has no way to display an unknown Wi-Fi mode as unselected, so this is the one
        // field of the record whose stored value differs from the one read.
        outOfListStored.wifiMode = 0;
        QTest::newRow("out-of-list") << bytes(outOfList) << bytes(outOfListStored);
        // Enable flags of 5 read as true and are stored as 1.
        TConfiguration flagsStored = fullRecord();
        // The expected side is the plain full record: once the flags of 5 have become 1, nothing
        // else may differ from it.
        QTest::newRow("flags 5") << bytes(flags5Record()) << bytes(flagsStored);
    }
    void formRoundTripsARecordUnchanged()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, expected);
        show(fromBytes(record));
        // Compared as spaced hexadecimal so that a failure prints readable bytes instead of raw
        // binary.
        QCOMPARE(stored().toHex(' '), expected.toHex(' '));
    }

    void outOfListValuesShowNoSelection()
    {
        show(outOfListRecord());
        // An index of -1 is how QComboBox reports no selection. These boxes must not fall back to
        // their first entry, since the user would then see a value the probe does not hold.
        for (const char *name : {"comboBoxTxPower", "comboBoxApChannel", "comboBoxCountryCode",
                                 "comboBoxStaSecureType", "comboBoxApSecureType"})
            QVERIFY2(child<QComboBox>(name)->currentIndex() == -1, name);
        QCOMPARE(child<QComboBox>("comboBoxWiFiMode")->currentText(),
                 QStringLiteral("Station Mode"));
        // A second record shown on the same page must fully replace the first, including the boxes
        // left without a selection.
        show(flags5Record());
        QCOMPARE(child<QComboBox>("comboBoxInterfaceState")->currentText(),
                 QStringLiteral("Enabled"));
        QVERIFY(child<QCheckBox>("checkBox_linkDebugPassEnable")->isChecked());
    }

    // Each row edits one control of a read record and names the bytes it must store.
    void codecTable_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        const QString name32(32, QLatin1Char('N'));
        // The name occupies 33 bytes, 135 to 167. Thirty-two characters fill 135 to 166, and the
        // appended zero checks that the terminator at 167 survives.
        QTest::newRow("32-character name, byte 167 stays 0")
                << "lineEditDeviceName" << name32 << 135 << (name32.toLatin1() + '\0');
        QTest::newRow("33rd character cut") << "lineEditDeviceName" << (name32 + "X") << 135
                                            << (name32.toLatin1() + '\0');
        // A character outside Latin-1 is replaced, not dropped, when text is set by the program:
        // the euro sign becomes 3F between 41 and 42. The explicit length of 4 keeps the final
        // zero, at which the QByteArray constructor would otherwise stop.
        QTest::newRow("euro sign as ?") << "lineEditDeviceName" << QStringLiteral("A\u20acB")
                                        << 135 << QByteArray("A?B\0", 4);
        // The country code has three bytes, 241 to 243. "EU" leaves room for one zero, while "USA"
        // in the next row takes all three and is stored without a terminator.
        QTest::newRow("EU and one NUL")
                << "comboBoxCountryCode" << "EU" << 241 << QByteArray("EU\0", 3);
        QTest::newRow("USA fills") << "comboBoxCountryCode" << "USA" << 241 << QByteArray("USA");
        // The address is stored lowest octet first: 40, 30, 20, 10 are 28, 1e, 14, 0a in
        // hexadecimal. The MAC row further down keeps its written order instead.
        QTest::newRow("a.b.c.d as d c b a")
                << "ipEdit_staIp" << "10.20.30.40" << 351 << QByteArray::fromHex("281e140a");
        // The password field is 64 bytes from 399, and the byte after it, at 463, holds the
        // length. A full-length password therefore has no terminator and relies on that count.
        QTest::newRow("64-character AP password")
                << "lineEditApPassword" << QString(64, QLatin1Char('p')) << 399
                << (QByteArray(64, 'p') + char(64));
        // Clearing the password must zero all 64 bytes from 284 as well as the length byte at 348;
        // a remainder of the old password would show up in this comparison.
        QTest::newRow("empty station password")
                << "lineEditStaPassword" << QString() << 284 << (QByteArray(64, '\0') + '\0');
        QTest::newRow("channel 13") << "comboBoxApChannel" << "13" << 465 << QByteArray(1, 13);
        QTest::newRow("tx power 15") << "comboBoxTxPower" << "15" << 240 << QByteArray(1, 15);
        QTest::newRow("interface disabled")
                << "comboBoxInterfaceState" << "Disabled" << 237 << QByteArray(1, 0);
        // The stored number is 2 for this mode, whereas station mode is stored as 0.
        QTest::newRow("AP mode") << "comboBoxWiFiMode" << "AP Mode" << 239 << QByteArray(1, 2);
        QTest::newRow("MAC first byte first") << "macAddressWidget" << "0A00FF123B07" << 245
                                              << QByteArray::fromHex("0a00ff123b07");
    }
    // Shows a full record, changes the one control named by the row, stores, and compares only the
    // bytes at the row's offset. Bytes the form does not edit are then checked to be unchanged.
    void codecTable()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        TConfiguration record = fullRecord();
        // Both security types are set to 0 so the key length rules stay out of the way. With WPA
        // selected, the row of 64 letters p would be refused because they are not hexadecimal
        // digits.
        record.stationSecureType = 0;
        record.apSecureType = 0;
        show(record);
        QWidget *widget = page->findChild<QWidget *>(control);
        QVERIFY(widget);
        // The kind of control decides how the text is entered. Rows may name a combo box, an
        // address editor or a QLineEdit, the MAC field being one of the last; another kind of
        // widget needs a branch of its own here. For a combo box the text must match an entry
        // exactly, because a box that is not editable ignores unknown text.
        if (auto *box = qobject_cast<QComboBox *>(widget))
            box->setCurrentText(text);
        else if (auto *ip = qobject_cast<UtilsIpEdit *>(widget))
            ip->setAddress(QHostAddress(text).toIPv4Address());
        else
            qobject_cast<QLineEdit *>(widget)->setText(text);
        const QByteArray result = stored();
        QCOMPARE(result.mid(offset, bytes.size()).toHex(' '), bytes.toHex(' '));
        // The power module's texts and the reserved bytes go back as read.
        QCOMPARE(result.mid(87, 48), QByteArray(16, 'p') + QByteArray(16, 'f') + QByteArray(16, 'h'));
        // No length is given, so this takes everything from 466 to the end. It checks the 22
        // reserved bytes and, with them, that the record is 488 bytes long.
        QCOMPARE(result.mid(466), QByteArray(22, char(0xA5)));
    }

    // Checks the limits applied while typing. Key events are needed because QLineEdit runs a
    // validator on typed input but not on setText(), so setting the text would miss a character
    // filter.
    void linkPasswordsTakeAtMost32Latin1Characters()
    {
        show(fullRecord());
        for (const char *name : {"lineEdit_linkDebugPassword", "lineEdit_linkConfigPassword"}) {
            auto *field = child<QLineEdit>(name);
            field->clear();
            type(field, QString(33, QLatin1Char('x')));
            QCOMPARE(field->text(), QString(32, QLatin1Char('x')));
            field->clear();
            // The euro sign is refused as it is typed and the letters around it are kept. The
            // device name, by contrast, stores such a character as a question mark.
            type(field, QStringLiteral("a\u20acb"));
            QCOMPARE(field->text(), QStringLiteral("ab"));
        }
        for (const char *name : {"lineEdit_linkDebugPassword", "lineEdit_linkConfigPassword",
                                 "lineEditApPassword", "lineEditStaPassword"})
            QCOMPARE(child<QLineEdit>(name)->echoMode(), QLineEdit::Password);
        // The field is not cleared first, so the 32 counts whatever SSID the record had put there
        // together with the typed characters.
        type(child<QLineEdit>("lineEditApSSID"), QString(40, QLatin1Char('s')));
        QCOMPARE(child<QLineEdit>("lineEditApSSID")->text().size(), 32);
    }

    // Each row has one unusable value, the security type under which it is judged, and the field
    // name the refusal must start with. Seven characters is one short of the WPA minimum of eight,
    // and six fits none of the WEP key lengths.
    void storeRefusesWhatTheProbeCannotUse_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("secureType");
        QTest::addColumn<QString>("field");
        QTest::newRow("non-Latin-1 SSID") << "lineEditStaSSID" << QStringLiteral("caf\u20ac") << 0
                                          << "Station SSID";
        QTest::newRow("7-character WPA password")
                << "lineEditStaPassword" << "1234567" << 2 << "Station password";
        QTest::newRow("6-character WEP key")
                << "lineEditApPassword" << "123456" << 1 << "Access point password";
    }
    // A refusal must stop the store at three points: no confirmation is asked, the page's record
    // is not touched, and the engine gets no write.
    void storeRefusesWhatTheProbeCannotUse()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, secureType);
        QFETCH(QString, field);
        show(fullRecord());
        child<QLineEdit>(qPrintable(control))->setText(text);
        // The station and the access point each have their own security box, chosen by the prefix
        // of the edited control's name. The row's number is used as the index in that box.
        child<QComboBox>(control.startsWith("lineEditSta") ? "comboBoxStaSecureType"
                                                          : "comboBoxApSecureType")
                ->setCurrentIndex(secureType);
        // Taken after the edits but before the click, so the later comparison shows whether the
        // refused form leaked into the record.
        const QByteArray before = bytes(page->configuration());
        child<QToolButton>("buttonStoreConfiguration")->click();
        auto *message = page->findChild<UtilsDialog *>(QStringLiteral("storeRefused"));
        QVERIFY(message);
        QVERIFY(!page->findChild<UtilsDialog *>(QStringLiteral("storeConfirmation")));
        QVERIFY2(page->storeProblem().startsWith(field), qPrintable(page->storeProblem()));
        // Called directly, as if the confirmation had been given. The storing step must check the
        // form itself and not depend on the dialog having blocked the way.
        page->SlotStoringStarted();
        QCOMPARE(bytes(page->configuration()), before);
        // The empty check comes first because constLast() may not be called on an empty list.
        QVERIFY(engine->calls().isEmpty() || engine->calls().constLast().name != "SetDeviceConfiguration");
    }

    // Keys given as hexadecimal digits are keys the probe can use.
    void storeTakesWifiKeysInHexadecimal_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("secureType");
        QTest::addColumn<bool>("taken");
        // The 22 characters repeated three times give 66, cut to 64. The key mixes digits with
        // both cases of letters, so all forms of hexadecimal digit are covered.
        const QString hex64 = QString("0123456789abcdefABCDEF").repeated(3).left(64);
        QTest::newRow("WPA key of 64 hex digits") << "lineEditStaPassword" << hex64 << 2 << true;
        // Works on a copy, since replace() changes the string in place. Swapping the first
        // character for g keeps the length at 64, so only the content can cause the refusal.
        QTest::newRow("64 characters, not all hex")
                << "lineEditStaPassword" << QString(hex64).replace(0, 1, "g") << 2 << false;
        QTest::newRow("WEP key of 26 hex digits")
                << "lineEditApPassword" << hex64.left(26) << 1 << true;
        QTest::newRow("WEP key of 10 hex digits")
                << "lineEditApPassword" << hex64.left(10) << 1 << true;
    }
    void storeTakesWifiKeysInHexadecimal()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(int, secureType);
        QFETCH(bool, taken);
        show(fullRecord());
        child<QLineEdit>(qPrintable(control))->setText(text);
        child<QComboBox>(control.startsWith("lineEditSta") ? "comboBoxStaSecureType"
                                                          : "comboBoxApSecureType")
                ->setCurrentIndex(secureType);
        child<QToolButton>("buttonStoreConfiguration")->click();
        // The two results must agree: an accepted key leaves no problem text and opens the
        // confirmation, a refused one does the opposite.
        QCOMPARE(page->storeProblem().isEmpty(), taken);
        QCOMPARE(page->findChild<UtilsDialog *>(QStringLiteral("storeConfirmation")) != nullptr,
                 taken);
    }

    // Expected calls are listed in order with their second argument: 1 goes with the first
    // password and 0 with the second. When the engine refuses the record, no password may be
    // handed over at all.
    void storeHandsBothLinkPasswordsToTheEngine_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariantList>("handed");
        const QVariantList both{QVariantList{QString(32, QLatin1Char('d')), 1},
                                QVariantList{QString(32, QLatin1Char('c')), 0}};
        QTest::newRow("stored") << 0 << both;
        QTest::newRow("refused") << 36 << QVariantList();
    }
    // Runs a whole store, from the button through the confirmation to the end of the work, then
    // filters the engine's call log for the password calls.
    void storeHandsBothLinkPasswordsToTheEngine()
    {
        QFETCH(int, status);
        QFETCH(QVariantList, handed);
        show(fullRecord());
        // Unchecked, the debug-link password is still the one the engine offers next.
        child<QCheckBox>("checkBox_linkDebugPassEnable")->setChecked(false);
        engine->setStatus("SetDeviceConfiguration", status);
        // The spy has to be in place before the click. The page signals once when it becomes busy
        // and once when it is done, so a count of 2 marks the end of the procedure; the wait keeps
        // the event loop running for up to five seconds.
        QSignalSpy busy(page.get(), &DeviceConfigWidget::SignalWidgetBusy);
        child<QToolButton>("buttonStoreConfiguration")->click();
        auto *confirm = page->findChild<UtilsDialog *>(QStringLiteral("storeConfirmation"));
        QVERIFY(confirm);
        confirm->getAcceptButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 5000);
        QVariantList calls;
        for (const FakeEngine::Call &call : engine->calls()) {
            // The pair is wrapped in a QVariant so that it is appended as one entry. Streaming a
            // bare QVariantList would append its two elements separately, and the list would no
            // longer match the expected nesting.
            if (call.name == "SetLinkPassword")
                calls << QVariant(QVariantList{call.arguments.at(0).toString(),
                                               call.arguments.at(1).toInt()});
        }
        QCOMPARE(calls, handed);
        // Holds in both rows: the cleared check box reaches the page's record even when the engine
        // then refuses to store it.
        QCOMPARE(page->configuration().debugLinkPasswordEnabled, uint8_t(0));
    }

    // The fallback starts as the password read from the probe, thirteen letters k, and moves on
    // with each accepted entry. Seven characters bring the k's back, eight are accepted, and the
    // single character after that brings back the eight.
    void shortAccessPointPasswordPutsBackTheLastAccepted()
    {
        show(fullRecord());
        auto *field = child<QLineEdit>("lineEditApPassword");
        field->setText(QStringLiteral("1234567"));
        // setText() does not emit this signal, so the test emits it in place of the user leaving
        // the field.
        emit field->editingFinished();
        QCOMPARE(field->text(), QString(13, QLatin1Char('k')));
        field->setText(QStringLiteral("12345678"));
        emit field->editingFinished();
        field->setText(QStringLiteral("1"));
        emit field->editingFinished();
        QCOMPARE(field->text(), QStringLiteral("12345678"));
    }

    // Reading needs only a selected probe, storing needs its configuration as well. Losing the
    // probe disables both at once, without a separate notice that the configuration is gone.
    void buttonsFollowTheProbeAndItsConfiguration()
    {
        auto *reload = child<QToolButton>("buttonReloadConfiguration");
        auto *store = child<QToolButton>("buttonStoreConfiguration");
        QVERIFY(!reload->isEnabled());
        QVERIFY(!store->isEnabled());
        page->SlotSelectedDeviceChanged(true);
        QVERIFY(reload->isEnabled());
        QVERIFY(!store->isEnabled());
        page->SlotConfigurationOfDeviceChanged(true);
        QVERIFY(store->isEnabled());
        page->SlotSelectedDeviceChanged(false);
        QVERIFY(!reload->isEnabled());
        QVERIFY(!store->isEnabled());
    }

    // The engine can fail while reading or already while connecting. Only the two connect
    // statuses, 13 and 14, mean a refused password and lead to a dialog that asks for one.
    void refusedReadLeavesTheFormAsItWas_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("asksPassword");
        QTest::newRow("read failed") << "GetDeviceConfiguration" << 35 << false;
        QTest::newRow("debug link password refused") << "ConnectDevice" << 13 << true;
        QTest::newRow("config link password refused") << "ConnectDevice" << 14 << true;
    }
    void refusedReadLeavesTheFormAsItWas()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(bool, asksPassword);
        show(fullRecord());
        // An edit that has not been stored is the most easily lost state: a failed read must not
        // put the old record back over it.
        child<QLineEdit>("lineEditDeviceName")->setText(QStringLiteral("edited"));
        engine->setStatus(operation, status);
        QSignalSpy busy(page.get(), &DeviceConfigWidget::SignalWidgetBusy);
        child<QToolButton>("buttonReloadConfiguration")->click();
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 5000);
        QCOMPARE(child<QLineEdit>("lineEditDeviceName")->text(), QStringLiteral("edited"));
        QCOMPARE(child<QLineEdit>("lineEditStaSSID")->text(), QString(32, QLatin1Char('s')));
        UtilsDialog *dialog = nullptr;
        // Retried, because the dialog may open only after the second busy signal. The assignment
        // sits inside the condition so that each attempt searches again and the pointer is kept
        // for the next check.
        QTRY_VERIFY((dialog = page->findChild<UtilsDialog *>()) != nullptr);
        // The password dialog is the one with a field to type into.
        QCOMPARE(dialog->findChild<QLineEdit *>() != nullptr, asksPassword);
    }

    // READ and STORE pressed from the keyboard (STORE then confirmed): once the
    // procedure has ended the focus is on the pressed button again, though it was disabled
    // meanwhile.
    void theFocusComesBackToThePressedButton_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("READ") << "buttonReloadConfiguration";
        QTest::newRow("STORE") << "buttonStoreConfiguration";
    }
    void theFocusComesBackToThePressedButton()
    {
        QFETCH(QString, name);
        show(fullRecord());
        // show() scripts only the cached record, while READ fetches from the probe through this
        // other operation and needs an answer of its own.
        engine->setOutput("GetDeviceConfiguration", fullRecord());
        page->show();
        // focusWidget() reports a widget only while one of the application's windows is active, so
        // the focus checks cannot start earlier.
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        auto *pressed = child<QToolButton>(qPrintable(name));
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), pressed);
        QSignalSpy busy(page.get(), &DeviceConfigWidget::SignalWidgetBusy);
        QTest::keyClick(pressed, Qt::Key_Space);
        // Only STORE opens this dialog. For READ the search returns null and the step is skipped.
        if (auto *confirm = page->findChild<UtilsDialog *>(QStringLiteral("storeConfirmation")))
            confirm->getAcceptButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 5000);
        // Retried, since the focus may return a little after the last busy signal.
        QTRY_COMPARE(QApplication::focusWidget(), pressed);
    }

    // The configuration notice arrives while a read is still under way. The page must not answer
    // it with a cached fetch, whose result would compete with the record being read.
    void notificationDuringAReadLeavesItsRecordAlone()
    {
        page->SlotSelectedDeviceChanged(true);
        // The delay keeps the read unfinished until the notification below has been delivered;
        // without it the two might not overlap.
        engine->setDelay("GetDeviceConfiguration", 300);
        engine->setOutput("GetDeviceConfiguration", fullRecord());
        QSignalSpy busy(page.get(), &DeviceConfigWidget::SignalWidgetBusy);
        child<QToolButton>("buttonReloadConfiguration")->click();
        page->SlotConfigurationOfDeviceChanged(true);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 5000);
        // The whole log is searched, since a cached fetch at any moment of the read would be
        // wrong.
        for (const FakeEngine::Call &call : engine->calls())
            QVERIFY(call.name != "GetCachedDeviceConfiguration");
        QCOMPARE(bytes(page->configuration()), bytes(fullRecord()));
        QCOMPARE(child<QLineEdit>("lineEditStaSSID")->text(), QString(32, QLatin1Char('s')));
    }

    // Losing the configuration empties the link password but leaves its check box as it was. The
    // address fields become editable again, and the second entry of the IP settings box locks
    // them.
    void clearFormKeepsTheConfigLinkEnableBox()
    {
        show(fullRecord());
        page->SlotConfigurationOfDeviceChanged(false);
        QVERIFY(child<QCheckBox>("checkBox_linkConfigPassEnable")->isChecked());
        QVERIFY(child<QLineEdit>("lineEdit_linkConfigPassword")->text().isEmpty());
        QCOMPARE(child<QLineEdit>("lineEditDeviceName")->text(), QStringLiteral("Unknown device"));
        QVERIFY(child<UtilsIpEdit>("ipEdit_dns")->isEnabled());
        child<QComboBox>("comboBoxIpSettings")->setCurrentIndex(1);
        QVERIFY(!child<UtilsIpEdit>("ipEdit_dns")->isEnabled());
    }

    // The link state decides what is shown. In state 0 the level is ignored in favour of a text,
    // even though -40 is passed; in state 2 the number appears as it is.
    void signalLevel()
    {
        page->SlotWifiSignalStrength(DEVICE_LINK_STATE(0), -40);
        QCOMPARE(child<QLineEdit>("lineEdit_signalStrehgth")->text(),
                 QStringLiteral("Device not visible"));
        page->SlotWifiSignalStrength(DEVICE_LINK_STATE(2), -58);
        QCOMPARE(child<QLineEdit>("lineEdit_signalStrehgth")->text(), QStringLiteral("-58"));
    }

    // Converts in both directions, then reads back a partly filled field.
    void macAddressEditor()
    {
        MacAddressWidget mac;
        const quint8 address[6] = {0x0A, 0x00, 0xFF, 0x12, 0x3B, 0x07};
        mac.setMacAddress(address);
        QCOMPARE(mac.text(), QStringLiteral("0a:00:ff:12:3b:07"));
        quint8 back[6] = {};
        mac.getMacAddress(back);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(back), 6), QByteArray::fromHex("0a00ff123b07"));
        // Only the first byte is entered. The buffer still holds the earlier address, so the five
        // zeros show that getMacAddress() writes the missing bytes instead of leaving them alone.
        mac.setText(QStringLiteral("AB"));
        mac.getMacAddress(back);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(back), 6), QByteArray::fromHex("ab0000000000"));
    }

    // A password field and its check box share one anchor, as do the MAC field and its box. For
    // the address editors one octet stands for each, with a different index every time so that all
    // four positions are used.
    void helpMenusOpenTheirPages_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("anchor");
        const QList<QPair<const char *, const char *>> rows = {
            {"buttonReloadConfiguration", "reload_configuration_button"},
            {"buttonStoreConfiguration", "store_configuration_button"},
            {"tab_deviceGeneral", "device_general_tab"},
            {"lineEditDeviceName", "device_name"},
            {"lineEditManufactureName", "manufacturer_name"},
            {"lineEditSerialNumber", "serial_number"},
            {"lineEdit_HWVersion", "hardware_version"},
            {"lineEdit_FwVersion", "firmware_version"},
            {"tab_wifiGeneral", "wifi_general_tab"},
            {"comboBoxInterfaceState", "interface_state"},
            {"comboBoxAntenna", "antenna"},
            {"comboBoxWiFiMode", "wifi_mode"},
            {"comboBoxTxPower", "tx_power"},
            {"comboBox_sslConnection", "ssl"},
            {"comboBox_scannable", "scannable"},
            {"lineEdit_linkDebugPassword", "link_debug_password"},
            {"checkBox_linkDebugPassEnable", "link_debug_password"},
            {"lineEdit_linkConfigPassword", "link_config_password"},
            {"checkBox_linkConfigPassEnable", "link_config_password"},
            {"macAddressWidget", "filter_mac_address"},
            {"checkBox_filterMacEnable", "filter_mac_address"},
            {"lineEdit_signalStrehgth", "signal_strength"},
            {"tab_wifiModeSettings", "wifi_mode_tab"},
            {"lineEditApSSID", "ssid"},
            {"lineEditApPassword", "password"},
            {"comboBoxApSecureType", "secure_type"},
            {"comboBoxCountryCode", "country_code"},
            {"comboBoxApChannel", "channel"},
            {"lineEditStaSSID", "ssid_station_mode"},
            {"lineEditStaPassword", "password_station_mode"},
            {"comboBoxStaSecureType", "secure_type_station_mode"},
            {"comboBoxIpSettings", "ip_settings"},
            {"ipEdit_staIp/0", "ip_address"},
            {"ipEdit_subnetMask/1", "subnet_mask"},
            {"ipEdit_gateway/2", "gateway"},
            {"ipEdit_dns/3", "dns"},
        };
        for (const auto &[control, anchor] : rows)
            QTest::newRow(control) << QString::fromLatin1(control)
                                   << "brisktap_suite.htm#" + QString::fromLatin1(anchor);
    }

    // Each control has one help menu of its own, which opens its page of the manual.
    void helpMenusOpenTheirPages()
    {
        QFETCH(QString, control);
        QFETCH(QString, anchor);
        // The fetched string hides the member function of the same name, hence the explicit this.
        // Only direct children are searched: a tab page would otherwise also return the menus of
        // the controls inside it and the count of 1 would fail.
        const QList<UtilsHelpContextMenu *> menus
                = this->control(control)->findChildren<UtilsHelpContextMenu *>(
                        Qt::FindDirectChildrenOnly);
        QCOMPARE(menus.size(), 1);
        // The request is caught at the shared help object's signal, so the spy must be attached
        // before the action is triggered. Triggering the action directly avoids having to pop up
        // the menu.
        QSignalSpy opened(UtilsHelpAssistant::getInstance(),
                          &UtilsHelpAssistant::signalOpenHelpKeyword);
        menus.first()->helpAction()->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), anchor);
    }

    // Tips are compared character by character, doubled and trailing spaces included, so a change
    // to a text on the page must be repeated here exactly. An empty string means the control must
    // have no tip.
    void toolTips_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("tip");
        const QList<QPair<const char *, const char *>> rows = {
            {"comboBoxInterfaceState", "WiFi Enable/Disable"},
            {"comboBoxAntenna", "Antenna Selection"},
            {"comboBoxWiFiMode", "Router/Access Point Mode "},
            {"comboBoxTxPower", "Transmitter Power"},
            {"lineEdit_signalStrehgth", "WiFi Signal Strength"},
            {"comboBox_scannable", "Set the visibility of the device on scan process"},
            {"comboBox_sslConnection", "SSL Encryption"},
            {"macAddressWidget", "Only MAC address from which device accepts packages"},
            {"checkBox_filterMacEnable", "Only MAC address from which device accepts packages"},
            {"lineEdit_linkDebugPassword", "Password for protecting Debug Link"},
            {"checkBox_linkDebugPassEnable", "Device's Pairing Pasword"},
            {"lineEdit_linkConfigPassword", "Password for protecting Config Link"},
            {"checkBox_linkConfigPassEnable", "Device's Pairing Pasword"},
            {"label_titleWifiStationMode", "Configuration if no router is used"},
            {"lineEditApSSID", "Network Name"},
            {"lineEditApPassword", "Network Password"},
            {"comboBoxApSecureType", "Encryption Type"},
            {"comboBoxCountryCode", "WiFi Country Code"},
            {"comboBoxApChannel", "Select Channel"},
            {"label_titleWifiApMode", "Configuration if a router is used"},
            {"lineEditStaSSID", "Network Name"},
            {"lineEditStaPassword", "Network Password"},
            {"comboBoxStaSecureType", "Encryption Type"},
            {"comboBoxIpSettings", "How to configure  IP settings "},
            {"ipEdit_staIp/0", "BRISKTAP Device IP Address"},
            {"ipEdit_subnetMask/3", "Network Subnet Mask"},
            {"ipEdit_gateway/1", "Default Gateway Device IP Address"},
            {"ipEdit_dns/2", "Network DNS Server IP Address"},
            {"buttonReloadConfiguration", "Read selected device's configuration"},
            {"buttonStoreConfiguration", "Write configuration to selected device  "},
            // Field labels explain nothing of their own.
            {"label_deviceName", ""},
            {"label_txPower", ""},
            {"label_apChannel", ""},
        };
        for (const auto &[control, tip] : rows)
            QTest::newRow(control) << QString::fromLatin1(control) << QString::fromLatin1(tip);
    }

    void toolTips()
    {
        QFETCH(QString, control);
        QFETCH(QString, tip);
        QCOMPARE(this->control(control)->toolTip(), tip);
    }

    // Names the tab to open and one control from each of the two groups on it.
    void groupsUnderOneTabLineUpTheirControls_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("lower");
        QTest::newRow("Control and Features") << 1 << "comboBoxInterfaceState"
                                              << "comboBox_scannable";
        QTest::newRow("access point and station") << 2 << "lineEditApSSID" << "lineEditStaSSID";
    }

    // The groups' labels differ in width; their controls still start at one x.
    void groupsUnderOneTabLineUpTheirControls()
    {
        QFETCH(int, tab);
        QFETCH(QString, upper);
        QFETCH(QString, lower);
        // Set before the page is shown so that the first layout already uses the title font.
        page->setStyleSheet(QStringLiteral("QLabel[title=\"true\"] { font-size: 15px; }"));
        page->resize(900, 640);
        page->show();
        child<QTabWidget>("tabWidget")->setCurrentIndex(tab);
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Controls on a tab that is not current are hidden and may not be laid out yet, so their
        // positions mean nothing until both are visible.
        QTRY_VERIFY(control(upper)->isVisible() && control(lower)->isVisible());
        // Delivers pending layout requests, so that the positions read next are final.
        QCoreApplication::sendPostedEvents();
        // The controls sit in different groups and their own x values are relative to different
        // parents. Mapping both to the page makes them comparable.
        QCOMPARE(control(upper)->mapTo(page.get(), QPoint()).x(),
                 control(lower)->mapTo(page.get(), QPoint()).x());
    }

    // Under a style sheet's padding and border each octet field still shows three digits whole.
    void addressOctetsHoldThreeDigits()
    {
        // The same two numbers go into the style sheet and into the width calculation below, which
        // keeps them in step.
        const int padding = 6;
        const int border = 1;
        page->setStyleSheet(
                QStringLiteral("QLineEdit { padding: 3px %1px; border: %2px solid gray; "
                               "font-size: 16px; }")
                        .arg(padding)
                        .arg(border));
        page->resize(900, 640);
        page->show();
        child<QTabWidget>("tabWidget")->setCurrentIndex(2);
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTRY_VERIFY(control("ipEdit_dns/3")->isVisible());
        QCoreApplication::sendPostedEvents();
        for (const char *editor : {"ipEdit_staIp", "ipEdit_subnetMask", "ipEdit_gateway",
                                   "ipEdit_dns"}) {
            for (int i = 0; i < 4; ++i) {
                QWidget *octet = control(QStringLiteral("%1/%2").arg(editor).arg(i));
                // Padding and border count on both sides, 2 * (6 + 1) = 14, and another 4 pixels
                // are set aside. A field 50 pixels wide therefore leaves 32 for the digits.
                const int textRoom = octet->width() - 2 * (padding + border) - 2 * 2;
                // The two arguments fill the editor and the octet; the third marker stays open
                // until the measured width is known.
                const QString where = QStringLiteral("%1/%2: %3 pixels").arg(editor).arg(i);
                QVERIFY2(textRoom >= octet->fontMetrics().horizontalAdvance(QStringLiteral("255")),
                         qPrintable(where.arg(textRoom)));
            }
        }
    }

    void longTextsShowFromTheirFirstCharacter_data()
    {
        QTest::addColumn<QString>("field");
        for (const char *field : {"lineEdit_linkDebugPassword", "lineEdit_linkConfigPassword",
                                  "lineEditApPassword", "lineEditStaPassword",
                                  "lineEditDeviceName", "lineEditManufactureName"})
            QTest::newRow(field) << QString::fromLatin1(field);
    }

    // A field narrower than its text is not scrolled to the end, which would cut its first
    // visible character (or password dot) in half.
    void longTextsShowFromTheirFirstCharacter()
    {
        QFETCH(QString, field);
        // A small page makes the fields narrow. It is shown before the record arrives, so the text
        // is set into fields that already have their size.
        page->resize(700, 500);
        page->show();
        show(fullRecord());
        auto *edit = qobject_cast<QLineEdit *>(control(field));
        // An empty field would have its cursor at 0 anyway and the next check would prove nothing.
        QVERIFY(!edit->text().isEmpty());
        QCOMPARE(edit->cursorPosition(), 0);
    }

    // Each group takes three places and a dot, so the groups start at cursor positions 0, 4, 8 and
    // 12. The limit turns 300 and 256 into 255 but leaves 255 alone, and an untouched empty group
    // must not be filled with a zero.
    void ipAddressEditorKeepsGroupsWithin255_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("300 in the second group") << "10.2.3.4" << 4 << "300"
                                                 << QStringList{"10", "255", "3", "4"};
        QTest::newRow("255 stays") << "10.2.3.4" << 4 << "255"
                                   << QStringList{"10", "255", "3", "4"};
        QTest::newRow("256 in the last group") << "1.2.3." << 12 << "256"
                                               << QStringList{"1", "2", "3", "255"};
        QTest::newRow("an empty group stays empty") << "1..3.4" << 8 << "9"
                                                    << QStringList{"1", "", "9", "4"};
    }

    // Typing keeps every group within 0 to 255 and leaves the cursor where typing put it.
    void ipAddressEditorKeepsGroupsWithin255()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(QStringList, groups);
        IpAddressWidget ip;
        // The same mask without the limit shows where the cursor goes.
        QLineEdit plain;
        // Copying the mask from the tested editor keeps both fields stepping over the dots in the
        // same way, so a difference in the cursor can come only from the limit.
        plain.setInputMask(ip.inputMask());
        // The cast gives both list elements the type QLineEdit *; with two different pointer types
        // the list's type could not be deduced.
        for (QLineEdit *edit : {static_cast<QLineEdit *>(&ip), &plain}) {
            edit->setText(before);
            edit->setCursorPosition(cursor);
            // Selects the three places of the group, so the first typed digit replaces the old
            // content instead of being added to it.
            edit->setSelection(cursor, 3);
            QTest::keyClicks(edit, typed);
        }
        // Splitting on the dots keeps empty groups as empty strings, and trimming removes blanks
        // that the mask may leave beside shorter numbers.
        QStringList shown = ip.text().split(QLatin1Char('.'));
        for (QString &group : shown)
            group = group.trimmed();
        QCOMPARE(shown, groups);
        QCOMPARE(ip.cursorPosition(), plain.cursorPosition());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc file has to be included after it;
// without that the meta-object code would be missing when linking.
DEVICE_CONFIG_TEST_MAIN(TestDeviceConfigPage)
#include "tst_deviceconfigpage.moc"

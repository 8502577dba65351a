// The SWO trace page against the fake engine: how trace text is shown (port headers, message
// types, the filter dialog, overflow), a failed read, "CLEAR" and "COPY ALL", and the stored
// baud rate and interval.

#include "suitetestharness.h"
#include "sworeadscript.h"
#include "targetswotracedialog.h"
#include "targetswotracedriver.h"
#include "targetswotracefilterwidget.h"
#include "targetswotracewidget.h"
#include "testwaits.h"
#include "utilslogger.h"
#include "utilstoggleswitch.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

namespace {

// One ITM packet of port `port` per byte of `text`.
QByteArray bytePackets(int port, const QByteArray &text)
{
    // The header holds the port in its upper five bits and the payload size code 1, one byte, in
    // its lowest two. Port 31 gives (31 << 3) | 1 = 0xF9 and port 5 gives 0x29, so "Hi" on port 31
    // becomes F9 48 F9 69.
    QByteArray bytes;
    for (char c : text) {
        bytes += char((port << 3) | 1);
        bytes += c;
    }
    return bytes;
}

} // namespace

// Each test gets a new fake engine, read script and page from init(). Most feed packets through
// deliver(), which runs them through the page's own driver, and then compare the whole log text,
// row ends included.
class TestSwoTracePage : public QObject
{
    Q_OBJECT

    FakeEngine *engine = nullptr;
    // Owned by the test and deleted in cleanup(). A test that deletes it earlier has to leave
    // either a new page or a null pointer here.
    TargetSwoTraceWidget *page = nullptr;
    std::unique_ptr<SwoReadScript> script;

    // Looks the widget up by object name at each call, so it still works after a test has replaced
    // the page. An unknown name gives null, which the callers don't check.
    template<typename T> T *child(const char *name) const
    {
        return page->findChild<T *>(QString::fromLatin1(name));
    }
    UtilsToggleSwitch *toggle() const { return child<UtilsToggleSwitch>("toggleSwitch_startMonitor"); }
    UtilsLogger *logger() const { return child<UtilsLogger>("utilsLogger_swo"); }
    QString status() const { return child<QLabel>("label_monitorStatus")->text(); }

    // Delivers one read through the driver with monitoring on and waits until it is shown.
    bool deliver(const QByteArray &bytes, int readStatus = 0)
    {
        // The status is set on each delivery, so a plain one returns to 0 after a test has used
        // another. Status and bytes are both in place before the switch goes on and the first read
        // can ask for them.
        engine->setStatus(QStringLiteral("SwoGetData"), readStatus);
        script->queue(bytes);
        QSignalSpy ready(page->driver(), &TargetSwoTraceDriver::signalNewSwoPacketsReady);
        if (!toggle()->isChecked())
            toggle()->setChecked(true);
        return ready.wait(TestWaits::kAnswerMs);
    }

    // Sets the filter through the dialog and accepts it.
    void setFilters(bool defaults, bool info, bool port)
    {
        child<QToolButton>("toolButton_setFilters")->click();
        auto *dialog = page->findChild<TargetSwoTraceDialog *>();
        // A failed check leaves only this helper: the test is marked as failed, but its caller
        // runs on with the old filter.
        QVERIFY(dialog);
        dialog->filterWidget()->setDefault(defaults);
        dialog->filterWidget()->setInfo(info);
        dialog->filterWidget()->setPort(port);
        dialog->on_toolButton_accept_clicked();
    }

private slots:
    void init()
    {
        // Comes before the page is built, because the page takes its baud rate and interval from
        // the settings; values left by an earlier test would otherwise leak in.
        SuiteTestHarness::clearSettings();
        engine = new FakeEngine;
        script = std::make_unique<SwoReadScript>(engine);
        page = new TargetSwoTraceWidget(nullptr, engine);
        // The lowest interval the page accepts, which keeps the waits for a read short.
        child<QSpinBox>("spinBox_monitoringInterval")->setValue(100);
    }

    void cleanup()
    {
        // The page and the script were both built on the engine, so they go before it.
        delete page;
        script.reset();
        delete engine;
    }

    void showsTrace_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<bool>("port");
        QTest::addColumn<bool>("info");
        QTest::addColumn<QString>("shown");
        // The second read goes on in the row that the line feed opened, with no second header,
        // since the port is the same.
        QTest::newRow("info lines continue the last line")
                << QList<QByteArray>{bytePackets(31, "Hi\n"), bytePackets(31, "OK")} << true
                << true << "[INFO=31]:\nHi\nOK\n";
        QTest::newRow("other ports are default messages")
                << QList<QByteArray>{bytePackets(5, "A")} << true << true << "[DEFAULT=5]:\nA\n";
        QTest::newRow("warning and error ports")
                << QList<QByteArray>{bytePackets(29, "w") + bytePackets(28, "e")} << true << true
                << "[WARNING=29]:\nw\n[ERROR=28]:\ne\n";
        QTest::newRow("without headers a port change starts a line")
                << QList<QByteArray>{bytePackets(31, "A") + bytePackets(5, "B")} << false << true
                << "A\nB\n";
        // The hidden X from port 31 lies between A and B but does not split them: both stay under
        // one header and in one row, across two reads.
        QTest::newRow("hidden info keeps one default block")
                << QList<QByteArray>{bytePackets(5, "A") + bytePackets(31, "X"),
                                     bytePackets(5, "B")}
                << true << false << "[DEFAULT=5]:\nAB\n";
        // 0xFB is port 31 with size code 3, a payload of four bytes: 48 69 00 00. The two zero
        // bytes must come out as characters and not end the text after "Hi".
        QTest::newRow("zeros of a word are shown")
                << QList<QByteArray>{QByteArray::fromHex("fb48690000")} << true << true
                << QStringLiteral("[INFO=31]:\nHi") + QChar(0) + QChar(0) + "\n";
    }

    void showsTrace()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(bool, port);
        QFETCH(bool, info);
        QFETCH(QString, shown);
        // The columns list port before info, while setFilters() takes info before port.
        setFilters(true, info, port);
        for (const QByteArray &read : reads)
            QVERIFY(deliver(read));
        QCOMPARE(logger()->getLoggerData(), shown);
    }

    void overflowBannerFollowsThePackets()
    {
        // Status 253 arrives together with data: the byte is shown first, then the banner, and
        // monitoring stays on, unlike with the status of a failed read.
        QVERIFY(deliver(bytePackets(31, "A"), 253));
        QCOMPARE(logger()->getLoggerData(),
                 QStringLiteral("[INFO=31]:\nA\n\n************** OVERFLOW DETECTED **************\n\n"));
        QVERIFY(toggle()->isChecked());
    }

    // Accepting the dialog shows the kept packets again under the new filter, monitoring on.
    void filterChangeShowsKeptTraceAgain()
    {
        QVERIFY(deliver(bytePackets(31, "Hi\n")));
        setFilters(true, true, false);
        // The second line feed ends the empty row that the one in "Hi\n" opened. The next delivery
        // fills that row, so "there" follows "Hi" without a blank line between them.
        QCOMPARE(logger()->getLoggerData(), QStringLiteral("Hi\n\n"));
        QVERIFY(toggle()->isChecked());
        QVERIFY(deliver(bytePackets(31, "there")));
        QCOMPARE(logger()->getLoggerData(), QStringLiteral("Hi\nthere\n"));
    }

    void keepsTheLastHundredLines()
    {
        QByteArray lines;
        // Each line is a digit and a line feed, two packets, so this makes 240 packets, of which
        // the last 100 lines, 200 packets, are kept.
        for (int i = 0; i < 120; ++i)
            lines += QByteArray::number(i % 10) + '\n';
        QVERIFY(deliver(bytePackets(31, lines)));
        QCOMPARE(page->lineBreakCount(), TargetSwoTraceWidget::kKeptLines);
        // Leaving the port headers out makes the page write its kept packets again, so the rows
        // counted below are trace text only.
        setFilters(true, true, false);
        // The packets of the first 20 lines went; the log view keeps its last 100 rows, the empty
        // one the final line feed opened among them.
        QCOMPARE(page->packets().size(), 2 * TargetSwoTraceWidget::kKeptLines);
        const QStringList rows = logger()->getLoggerData().split('\n');
        QCOMPARE(rows.first(), QStringLiteral("1"));
        // 99 digit rows, the empty row, and the empty piece that split() adds after the final line
        // feed.
        QCOMPARE(rows.size(), TargetSwoTraceWidget::kKeptLines + 1);
    }

    // A target that never sends a line feed: the kept packets and every row of the log stay
    // bounded, and the newest text is what is shown last.
    void longTraceWithoutLineFeedsStaysBounded()
    {
        const int reads = 10;
        const int perRead = 510; // one-byte packets in one read of 1020 bytes
        // Guards the test itself: 10 * 510 = 5100 packets must exceed the limit, or nothing would
        // be dropped and the checks below would prove little.
        QVERIFY(reads * perRead > TargetSwoTraceWidget::kKeptPackets);
        QByteArray text;
        for (int i = 0; i < reads; ++i) {
            // Each read has its own letter and closing digit, "aa...a0", then "bb...b1", so lost
            // or reordered text shows up in the comparison at the end.
            const QByteArray chunk = QByteArray(perRead - 1, char('a' + i)) + char('0' + i);
            QVERIFY(deliver(bytePackets(31, chunk)));
            text += chunk;
        }
        QCOMPARE(page->packets().size(), TargetSwoTraceWidget::kKeptPackets);
        QCOMPARE(page->lineBreakCount(), 0);
        const QStringList rows = logger()->getLoggerData().split('\n', Qt::SkipEmptyParts);
        for (const QString &row : rows)
            QVERIFY2(row.size() <= TargetSwoTraceWidget::kLongestRow, qPrintable(row.left(40)));
        // Joining the rows without a separator undoes the breaks the log put into the long text.
        // Only the end is compared, because the oldest packets are gone: 2000 characters are the
        // last three reads and 470 characters of the one before.
        QVERIFY(rows.join(QString()).endsWith(QString::fromLatin1(text.right(2000))));
    }

    void failedReadSwitchesMonitoringOff()
    {
        QSignalSpy failed(page->driver(), &TargetSwoTraceDriver::signalSwoRecieveError);
        engine->setStatus(QStringLiteral("SwoGetData"), 80);
        toggle()->setChecked(true);
        // Looked at before the wait below runs the event loop, while the failing read is still to
        // come.
        QCOMPARE(status(), QStringLiteral("Active"));
        QVERIFY(!child<QSpinBox>("spinBox_baudRate")->isEnabled());
        QVERIFY(failed.wait(TestWaits::kAnswerMs));
        QVERIFY(!toggle()->isChecked());
        QCOMPARE(status(), QStringLiteral("Paused"));
        QVERIFY(child<QSpinBox>("spinBox_baudRate")->isEnabled());
        QVERIFY(!page->driver()->isEnabled());
        // Polled, as the engine may get this call only after the error signal.
        QVERIFY(QTest::qWaitFor(
                [&] { return engine->callNames().contains("DisconnectFromTarget"); },
                TestWaits::kAnswerMs));
    }

    // The monitor switch and SET FILTERS used from the keyboard, the filter dialog answered
    // from the keyboard too: the focus ends on the control pressed, never outside the page,
    // also when a failed read has switched monitoring off meanwhile.
    void theFocusComesBackToThePressedControl_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("answer");
        // An empty answer marks the row without a dialog, where the test waits for the failed read
        // instead.
        QTest::newRow("the switch, a read fails") << "toggleSwitch_startMonitor" << QString();
        QTest::newRow("SET FILTERS, OK") << "toolButton_setFilters" << "Return";
        QTest::newRow("SET FILTERS, Escape") << "toolButton_setFilters" << "Escape";
    }
    void theFocusComesBackToThePressedControl()
    {
        QFETCH(QString, pressed);
        QFETCH(QString, answer);
        QWidget window;
        // Before the page in the Tab chain, as the window's other controls are.
        new QLineEdit(&window);
        page->setParent(&window);
        page->move(0, 40);
        // Declared after the window, so it runs first, also when a check returns early. Otherwise
        // the window would delete the page as its child, and cleanup() would delete it a second
        // time.
        const auto giveBack = qScopeGuard([&] { page->setParent(nullptr); });
        window.resize(900, 640);
        window.show();
        page->show();
        // Without an active window the application reports no focus widget, and the focus checks
        // would fail for that reason alone.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *control = page->findChild<QWidget *>(pressed);
        control->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), control);
        QSignalSpy failed(page->driver(), &TargetSwoTraceDriver::signalSwoRecieveError);
        engine->setStatus(QStringLiteral("SwoGetData"), 80);
        // Space presses the switch and the tool button alike.
        QTest::keyClick(control, Qt::Key_Space);
        if (answer.isEmpty()) {
            QVERIFY(failed.wait(TestWaits::kAnswerMs));
            QVERIFY(!toggle()->isChecked());
        } else {
            TargetSwoTraceDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = page->findChild<TargetSwoTraceDialog *>()) != nullptr);
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QTRY_VERIFY(QApplication::focusWidget()
                        && dialog->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(),
                            answer == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
            QTRY_VERIFY(!page->findChild<TargetSwoTraceDialog *>()
                        || !page->findChild<TargetSwoTraceDialog *>()->isVisible());
        }
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Leaves time for late focus changes, so a focus that returns to the control and then
        // moves on is caught too.
        QTest::qWait(200);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus == control,
                 qPrintable(QString("the focus is on %1 (%2)")
                                    .arg(focus ? focus->objectName() : QString("nothing"),
                                         focus ? focus->metaObject()->className() : "")));
    }

    void clearKeepsMonitoringAndCopyAllEndsEveryRow()
    {
        QVERIFY(deliver(bytePackets(31, "Hi\n")));
        child<QToolButton>("toolButton_clear")->click();
        QVERIFY(page->packets().isEmpty());
        QCOMPARE(logger()->getLoggerData(), QString());
        QVERIFY(toggle()->isChecked());
        // The text has no closing line feed, yet the copied text ends its last row with one.
        QVERIFY(deliver(bytePackets(5, "x\ny")));
        child<QToolButton>("toolButton_copyAll")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[DEFAULT=5]:\nx\ny\n"));
    }

    void storedValuesAreClampedAndWrittenBack()
    {
        // The old page must be gone before the values below are stored, so that it can't write its
        // own over them.
        delete page;
        {
            QSettings settings = SuiteTestHarness::suiteSettings();
            settings.setValue("TTargetOptions/Swo Monitoring Interval", "50");
            settings.setValue("TTargetOptions/Swo Baudrate", "fast");
        }
        page = new TargetSwoTraceWidget(nullptr, engine);
        // 50 is below the range and is raised to 100; "fast" is no number, and the baud rate
        // becomes 9600.
        QCOMPARE(child<QSpinBox>("spinBox_monitoringInterval")->value(), 100);
        QCOMPARE(child<QSpinBox>("spinBox_baudRate")->value(), 9600);
        child<QSpinBox>("spinBox_baudRate")->setValue(115200);
        delete page;
        // If a comparison below fails, the test returns here and cleanup() then deletes a null
        // pointer, which does nothing.
        page = nullptr;
        QSettings settings = SuiteTestHarness::suiteSettings();
        QCOMPARE(settings.value("TTargetOptions/Swo Monitoring Interval").toInt(), 100);
        QCOMPARE(settings.value("TTargetOptions/Swo Baudrate").toInt(), 115200);
        page = new TargetSwoTraceWidget(nullptr, engine);
        toggle()->setChecked(true);
        QVERIFY(QTest::qWaitFor([&] { return engine->callNames().contains("SwoEnable"); },
                                TestWaits::kAnswerMs));
        const QList<FakeEngine::Call> calls = engine->calls();
        // The wait above proves that there is at least one SwoEnable call, so this loop can't pass
        // without comparing the stored baud rate.
        for (const FakeEngine::Call &call : calls) {
            if (call.name == QLatin1String("SwoEnable"))
                QCOMPARE(call.arguments, QVariantList{qlonglong(115200)});
        }
    }
};

SUITE_TEST_MAIN(TestSwoTracePage)
#include "tst_swotracepage.moc"

// The debug test page against the fake engine: connecting and disconnecting, memory reads and
// writes with their refusals, the register and debug id reads, breakpoints, and hiding the page.

#include "advancedbreakpointswidget.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetdebugtestwidget.h"
#include "utilslogger.h"
#include "utilssidebar.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include <cstring>

using Statuses = QMap<QString, int>;

// Drives the page through its named child widgets and judges it by two traces: the calls that
// reached the fake engine and the text in the page's logger. init() gives each data row a new
// engine, lease and page, and cleanup() takes them down in reverse. Most tests go through
// connectPage(), which connects and then empties both traces, so the expectations list only what
// the test itself caused. Failures are staged by giving an engine function a non-zero status
// before the click.
class TestDebugTestPage : public QObject
{
    Q_OBJECT

    FakeEngine *engine = nullptr;
    // Taken on the engine before the page is built, and given back after the page is gone but
    // before the engine is deleted.
    std::unique_ptr<SuiteTestHarness::EngineLease> lease;
    TargetDebugTestWidget *page = nullptr;

    // findChild() returns null for an unknown name and the helpers below use the result unchecked,
    // so the names have to match the page's object names exactly.
    template<typename T> T *child(const QString &name) const { return page->findChild<T *>(name); }
    // QAbstractButton::click() does nothing on a disabled button, so the page has to be connected
    // before the memory buttons respond.
    void click(const QString &name) { child<QToolButton>("toolButton_" + name)->click(); }
    // setText() goes past any validator and key handling, so malformed input reaches the page's
    // own checks.
    void enter(const QString &field, const QString &text)
    {
        child<QLineEdit>("lineEdit_" + field)->setText(text);
    }
    QString log() const { return child<UtilsLogger>("logger")->getLoggerData(); }
    // The engine calls the page made, as "Name(arg,...)"; descriptor look-ups left out.
    QStringList calls() const
    {
        QStringList made = FakeEngine::describe(engine->calls());
        made.removeAll(QStringLiteral("GetTargetDescriptor()"));
        return made;
    }
    // Keys are engine function names and 0 stands for success. Functions that are not listed keep
    // the status they had.
    void setStatuses(const Statuses &statuses)
    {
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            engine->setStatus(it.key(), it.value());
    }
    // The state is read before the traces are cleared, and the caller has to check the result.
    // connection() does without this helper because it needs the log and calls of connecting
    // itself.
    bool connectPage()
    {
        click("connect");
        const bool done = page->isConnected();
        child<UtilsLogger>("logger")->clear();
        engine->clearCalls();
        return done;
    }

private slots:
    // Qt Test runs this before every data row. The architecture is set before the page is built,
    // since the page chooses its register fields from it, and the calls made while building are
    // dropped.
    void init()
    {
        engine = new FakeEngine;
        engine->setArchitecture(PIC);
        lease = std::make_unique<SuiteTestHarness::EngineLease>(engine);
        page = new TargetDebugTestWidget(nullptr);
        engine->clearCalls();
    }

    // Qt Test runs this after a failed row too. The page goes first because it may still talk to
    // the engine while being destroyed.
    void cleanup()
    {
        delete page;
        lease.reset();
        delete engine;
    }

    void connection_data()
    {
        QTest::addColumn<Statuses>("statuses");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<QString>("expectedLog");
        QTest::addColumn<bool>("connected");
        const QStringList connect{"ConnectDevice(1)", "ConnectToTarget(2)"};
        // The second click only logs: the expected calls hold a single pair.
        QTest::newRow("connect twice")
                << Statuses{} << QStringList{"connect", "connect"} << connect
                << "Connected\nAlready connected\n" << true;
        QTest::newRow("disconnect while not connected")
                << Statuses{} << QStringList{"disconnect"} << QStringList{} << "Not connected\n"
                << false;
        QTest::newRow("connect then disconnect")
                << Statuses{} << QStringList{"connect", "disconnect"}
                << connect + QStringList{"DisconnectFromTarget()", "DisconnectDevice()"}
                << "Connected\nDisconnected\n" << false;
        // The link never opened, so no DisconnectDevice() may follow.
        QTest::newRow("refused link")
                << Statuses{{"ConnectDevice", 33}} << QStringList{"connect"}
                << QStringList{"ConnectDevice(1)"} << "Connection failed!\n" << false;
        // Here the link is already open when the target refuses, so it has to be closed again.
        QTest::newRow("refused target closes the link")
                << Statuses{{"ConnectToTarget", 53}} << QStringList{"connect"}
                << connect + QStringList{"DisconnectDevice()"} << "Connection failed!\n" << false;
        // With the button, a target that will not let go keeps the page connected and the link
        // open. Hiding the page behaves differently, see hidingDisconnects().
        QTest::newRow("failed target disconnect keeps the link")
                << Statuses{{"DisconnectFromTarget", 54}} << QStringList{"connect", "disconnect"}
                << connect + QStringList{"DisconnectFromTarget()"}
                << "Connected\nDisconnect failed!\n" << true;
    }

    void connection()
    {
        QFETCH(Statuses, statuses);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, expectedCalls);
        QFETCH(QString, expectedLog);
        QFETCH(bool, connected);
        setStatuses(statuses);
        QVERIFY(!child<QToolButton>("toolButton_read_mem")->isEnabled());
        // Invoked by name through the meta-object, which lets rows such as a disconnect without a
        // connection reach the slot.
        for (const QString &name : clicks) {
            // The slots themselves: a disabled button would swallow the click.
            QMetaObject::invokeMethod(page, qPrintable("on_toolButton_" + name + "_clicked"));
        }
        QCOMPARE(calls(), expectedCalls);
        QCOMPARE(log(), expectedLog);
        QCOMPARE(page->isConnected(), connected);
        QCOMPARE(child<QToolButton>("toolButton_read_mem")->isEnabled(), connected);
        // Connect stays enabled in either state, which is how a user can get the "Already
        // connected" message.
        QVERIFY(child<QToolButton>("toolButton_connect")->isEnabled());
    }

    void readMemory_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<QString>("expectedLog");
        // 536870928 is 0x20000010, the address typed below. Ten values go on a line, so 25 bytes
        // make two full lines and one of five.
        QTest::newRow("25 bytes")
                << "25" << 0 << QStringList{"ReadMemory(536870928,*,25,2)"}
                << "Read 25 bytes at (0x20000010) :\n"
                   "0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 \n"
                   "0x0A 0x0B 0x0C 0x0D 0x0E 0x0F 0x10 0x11 0x12 0x13 \n"
                   "0x14 0x15 0x16 0x17 0x18 \n";
        // A size of 0 is still passed to the engine, and the log gets its heading and an empty
        // line.
        QTest::newRow("no bytes") << "0" << 0 << QStringList{"ReadMemory(536870928,*,0,2)"}
                                  << "Read 0 bytes at (0x20000010) :\n\n";
        // A line break follows each tenth value and another ends the dump, so a multiple of ten
        // ends in an empty line.
        QTest::newRow("20 bytes end with an empty line")
                << "20" << 0 << QStringList{"ReadMemory(536870928,*,20,2)"}
                << "Read 20 bytes at (0x20000010) :\n"
                   "0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 \n"
                   "0x0A 0x0B 0x0C 0x0D 0x0E 0x0F 0x10 0x11 0x12 0x13 \n\n";
        QTest::newRow("failed read") << "4" << 90 << QStringList{"ReadMemory(536870928,*,4,2)"}
                                     << "Read Failed!\n";
        // The limit itself is allowed, as the recorded call shows. The failing status only keeps
        // the expected log short.
        QTest::newRow("the largest read") << "65536" << 90
                                          << QStringList{"ReadMemory(536870928,*,65536,2)"}
                                          << "Read Failed!\n";
        // One below 2 to the power of 32: the page has to refuse it before the engine is called,
        // so the list of calls is empty.
        QTest::newRow("more than the page reads")
                << "4294967295" << 0 << QStringList{}
                << "Read Failed!\nAt most 65536 bytes are read at once.\n";
    }

    void readMemory()
    {
        QFETCH(QString, count);
        QFETCH(int, status);
        QFETCH(QStringList, expectedCalls);
        QFETCH(QString, expectedLog);
        QVERIFY(connectPage());
        engine->setStatus("ReadMemory", status);
        // Keeps the filler inside the buffer: it writes no more bytes than were asked for and at
        // most 25. "4294967295" does not fit an int, so toInt() gives 0 and nothing would be
        // written.
        const int filled = qMin(count.toInt(), 25);
        engine->setFiller("ReadMemory", [filled](void *out) {
            for (int i = 0; i < filled; ++i)
                static_cast<uint8_t *>(out)[i] = uint8_t(i);
        });
        // The index reappears as the last argument of ReadMemory, the 2 in the expected calls.
        child<QComboBox>("comboBox_readMemory")->setCurrentIndex(2);
        enter("read_address", "20000010");
        enter("read_size", count);
        click("read_mem");
        QCOMPARE(calls(), expectedCalls);
        QCOMPARE(log(), expectedLog);
    }

    void writeMemory_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("expectedLog");
        // The gap between the commas counts as a byte: "1,,2" becomes 01 00 02.
        QTest::newRow("an empty part is a zero byte")
                << "20000000" << "1,,2" << 0 << QByteArray::fromHex("010002") << "Write OK!\n";
        // Spaces after a comma, upper or lower case and a 0x prefix are all accepted.
        QTest::newRow("two digits") << "8000000" << "ff, A5,0x7" << 0
                                    << QByteArray::fromHex("ffa507") << "Write OK!\n";
        // The bytes still reach the engine here; only its answer is a failure, so the written
        // column is filled.
        QTest::newRow("failed write") << "20000000" << "1" << 91 << QByteArray::fromHex("01")
                                      << "Write Failed!\n";
        // A wholly empty value is not one empty part: nothing is written and the log gets just a
        // line break.
        QTest::newRow("nothing to write") << "20000000" << "" << 0 << QByteArray() << "\n";
        // One bad part refuses the whole input. The valid 1 before it is not written either, so
        // memory is never changed by half a list.
        QTest::newRow("three digits are no byte")
                << "20000000" << "1,1FF" << 0 << QByteArray()
                << "Write Failed!\n\"1FF\" is not a byte: give at most two hexadecimal digits.\n";
        QTest::newRow("a prefix alone is no byte")
                << "20000000" << "0x" << 0 << QByteArray()
                << "Write Failed!\n\"0x\" is not a byte: give at most two hexadecimal digits.\n";
        QTest::newRow("no number")
                << "20000000" << "zz" << 0 << QByteArray()
                << "Write Failed!\n\"zz\" is not a byte: give at most two hexadecimal digits.\n";
        // A missing address is reported as an error and not taken as address 0.
        QTest::newRow("no address")
                << "" << "1" << 0 << QByteArray()
                << "Write Failed!\nThe start address \"\" is not a hexadecimal number.\n";
    }

    void writeMemory()
    {
        QFETCH(QString, address);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QByteArray, written);
        QFETCH(QString, expectedLog);
        QVERIFY(connectPage());
        engine->setStatus("WriteMemory", status);
        child<QComboBox>("comboBox_writeMemory")->setCurrentIndex(3);
        enter("write_address", address);
        enter("write_value", value);
        click("write_mem");
        // Taken raw and not through calls(), since the bytes have to be compared as data. The
        // count of 1 below therefore also rules out a descriptor look-up during the write.
        const QList<FakeEngine::Call> made = engine->calls();
        if (written.isEmpty()) {
            QVERIFY(!engine->callNames().contains("WriteMemory"));
        } else {
            QCOMPARE(made.size(), 1);
            // The address is parsed as hexadecimal, so "8000000" is expected as 134217728. The
            // final 3 is the index chosen in the combo box.
            QCOMPARE(made.first().arguments,
                     QVariantList({qlonglong(address.toUInt(nullptr, 16)), written,
                                   qlonglong(written.size()), qlonglong(3)}));
        }
        QCOMPARE(log(), expectedLog);
    }

    // Register values in lower case; a failed read shows no values.
    void readRegistersAndId_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("pc");
        QTest::addColumn<QString>("wreg");
        QTest::addColumn<QString>("expectedLog");
        // The id 0x0A05 splits into its high byte, 10, and its low byte, 5.
        QTest::newRow("read") << 0 << "0x1f" << "0x0" << "Major debug ID is 10, minor ID is 5\n";
        // A failed register read does not stop the debug id read: both calls are made and both
        // messages logged.
        QTest::newRow("failed") << 92 << "" << ""
                                << "Read core registers failed!\nRead debug ID failed!\n";
    }

    void readRegistersAndId()
    {
        QFETCH(int, status);
        QFETCH(QString, pc);
        QFETCH(QString, wreg);
        QFETCH(QString, expectedLog);
        QVERIFY(connectPage());
        for (const char *name : {"ReadCoreRegister", "GetDebugId"})
            engine->setStatus(name, status);
        engine->setOutput<uint32_t>("ReadCoreRegister", 0x1f);
        engine->setOutput<uint16_t>("GetDebugId", 0x0A05);
        click("read_core");
        click("readId");
        QCOMPARE(child<QLineEdit>("lineEdit_pc")->text(), pc);
        // The wreg column serves for all four remaining fields, as the page reads only register 0
        // for this family and shows the others as 0x0.
        for (const char *name : {"lineEdit_wreg", "lineEdit_status", "lineEdit_fsr0", "lineEdit_icdcon0"})
            QCOMPARE(child<QLineEdit>(name)->text(), wreg);
        QCOMPARE(calls(), QStringList({"ReadCoreRegister(0,*)", "GetDebugId(*)"}));
        QCOMPARE(log(), expectedLog);
    }

    // Each family's register names in the order shown, and the index of each one's value in
    // the engine's answer; -1 marks a field the PIC block read leaves at 0.
    void registerFieldsFollowFamily_data()
    {
        QTest::addColumn<int>("architecture");
        QTest::addColumn<bool>("changedAfterwards");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<QString>("expectedCall");
        // Gives count consecutive indices from first on. upTo(32, 3) is 3 to 34, the place of
        // AVR's R0 to R31 behind the three words PC, SP and SREG.
        const auto upTo = [](int count, int first = 0) {
            QList<int> indices;
            for (int i = 0; i < count; ++i)
                indices << first + i;
            return indices;
        };
        // numbered("R", 13) gives R0 to R12.
        const auto numbered = [](const char *prefix, int count) {
            QStringList names;
            for (int i = 0; i < count; ++i)
                names << QLatin1String(prefix) + QString::number(i);
            return names;
        };
        const QStringList arm = numbered("R", 13) + QStringList{"SP", "LR", "PC", "xPSR"};
        const QStringList pic{"PC", "WREG", "STATUS", "FSR0", "ICDCON0"};
        const QStringList riscv{"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0",
                                "s1",   "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7",
                                "s2",   "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10",
                                "s11",  "t3", "t4", "t5", "t6", "pc"};
        const QStringList avr = numbered("R", 32) + QStringList{"SREG", "SP", "PC"};
        // These 37 names pair one to one with the row's indices: 35 consecutive ones, then 42 and
        // 52. A name added here needs an index at the same position.
        const QStringList mips{"zero", "at", "v0",     "v1", "a0", "a1",    "a2", "a3", "t0", "t1",
                               "t2",   "t3", "t4",     "t5", "t6", "t7",    "s0", "s1", "s2", "s3",
                               "s4",   "s5", "s6",     "s7", "t8", "t9",    "k0", "k1", "gp", "sp",
                               "s8",   "ra", "Status", "LO", "HI", "Cause", "PC"};
        const QString readAll = QStringLiteral("ReadAllCoreRegisters(*)");
        QTest::newRow("ARM") << int(ARM) << false << arm << upTo(17) << readAll;
        QTest::newRow("ARM chosen later") << int(ARM) << true << arm << upTo(17) << readAll;
        QTest::newRow("PIC") << int(PIC) << false << pic << QList<int>{0, -1, -1, -1, -1}
                             << "ReadCoreRegister(0,*)";
        // The page starts with ARM's fields and has to replace them, so leftovers from the first
        // family would show up as extra names.
        QTest::newRow("PIC after ARM") << int(PIC) << true << pic << QList<int>{0, -1, -1, -1, -1}
                                       << "ReadCoreRegister(0,*)";
        // PC, then the working registers, SPLIM, TBLPAG and SR.
        QTest::newRow("dsPIC") << int(dsPIC) << false
                               << QStringList{"PC", "W0",  "W1",  "W2",    "W3",     "W4", "W5",
                                              "W12", "W13", "W15", "SPLIM", "TBLPAG", "SR"}
                               << upTo(13) << readAll;
        // x0 to x31, then the pc.
        QTest::newRow("RISC-V after ARM") << int(RISCV) << true << riscv << upTo(33) << readAll;
        // PC, SP and SREG first, then R0 to R31.
        QTest::newRow("AVR") << int(AVR) << false << avr << upTo(32, 3) + QList<int>{2, 1, 0}
                             << readAll;
        // The saved debug context: the general registers, Status, LO, HI, then the CP0 words
        // with Cause at 42 and DEPC, the resume address, at 52.
        QTest::newRow("PIC32") << int(PIC32) << false << mips << upTo(35) + QList<int>{42, 52}
                               << readAll;
    }

    void registerFieldsFollowFamily()
    {
        QFETCH(int, architecture);
        QFETCH(bool, changedAfterwards);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, indices);
        QFETCH(QString, expectedCall);
        // The page from init() was built for PIC, so it is replaced by one built under the row's
        // own starting family. cleanup() deletes the new one.
        delete page;
        // For a later change the page starts with a different family: PIC when the row tests ARM,
        // ARM for all others.
        engine->setArchitecture(TargetArchitecture(changedAfterwards ? (architecture == ARM ? PIC : ARM)
                                                                     : architecture));
        page = new TargetDebugTestWidget(nullptr);
        if (changedAfterwards) {
            engine->setArchitecture(TargetArchitecture(architecture));
            // Changing the engine's architecture is followed by this signal, which tells the page
            // that its register fields are out of date.
            emit engine->SignalMcuChanged(QStringLiteral("Vendor"), QStringLiteral("MCU"));
        }
        // Every register reads as a value of its own, so a field shows which one it took.
        const auto valueOf = [](int index) { return 0xA0000000u + uint32_t(index); };
        // Large enough for the highest index used in the rows, 52.
        constexpr int kContextWords = 55;
        engine->setReadAllCount(kContextWords);
        for (int index = 0; index < kContextWords; ++index)
            engine->setCoreRegister(uint32_t(index), valueOf(index));
        QVERIFY(connectPage());
        click("read_core");

        auto *frame = child<QFrame>("frame_core_reg");
        QStringList shown;
        for (QLabel *label : frame->findChildren<QLabel *>())
            shown << label->text();
        // Comparing whole lists checks order and number as well as the names, so a field too many
        // fails too.
        QCOMPARE(shown, names);
        QStringList values;
        for (QLineEdit *field : frame->findChildren<QLineEdit *>())
            values << field->text();
        QStringList expected;
        // Index 3 is expected as 0xa0000003, while -1 gives 0x0.
        for (int index : indices)
            expected << "0x" + QString::number(index < 0 ? 0 : valueOf(index), 16);
        QCOMPARE(values, expected);
        QCOMPARE(calls(), QStringList{expectedCall});
        // The program counter sits under its own name in every family.
        QCOMPARE(child<QLineEdit>("lineEdit_pc")->text(),
                 expected.at(int(names.indexOf(QRegularExpression("^(?i)pc$")))));
    }

    void breakpoints_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("dataValue");
        QTest::addColumn<QString>("clearAddress");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<QString>("expectedLog");
        // The data value is read as decimal and cut to its low byte: 300 - 256 = 44. The address
        // "100" is hexadecimal, 256. An empty clear address means all breakpoints.
        QTest::newRow("low byte of the data value")
                << 2 << "300" << "" << 0
                << QStringList{"SetBreakpoint(256,44,7,2)", "ClearAllBreakpoints()"}
                << "Setting BP OK!\nClearing BP OK!\n";
        // 40000 lies above 32767, the largest signed 16-bit number, and arrives as 0, not as its
        // low byte 64. The clear address 1F0 is 496, and clearing passes the chosen type along.
        QTest::newRow("beyond 16 bits is 0")
                << 5 << "40000" << "1F0" << 0
                << QStringList{"SetBreakpoint(256,0,7,5)", "ClearBreakpoint(496,5)"}
                << "Setting BP OK!\nClearing BP OK!\n";
        // Setting and clearing are independent: the clear is still sent after the set has failed.
        QTest::newRow("failures") << 0 << "1" << "100" << 94
                                  << QStringList{"SetBreakpoint(256,1,7,0)", "ClearBreakpoint(256,0)"}
                                  << "Setting BP Failed!\nClearing BP Failed!\n";
    }

    void breakpoints()
    {
        QFETCH(int, type);
        QFETCH(QString, dataValue);
        QFETCH(QString, clearAddress);
        QFETCH(int, status);
        QFETCH(QStringList, expectedCalls);
        QFETCH(QString, expectedLog);
        QVERIFY(connectPage());
        // All three get the status because the row's clear address decides which of the two clear
        // functions is called.
        for (const char *name : {"SetBreakpoint", "ClearBreakpoint", "ClearAllBreakpoints"})
            engine->setStatus(name, status);
        AdvancedBreakpointsWidget *options = page->breakpointOptions();
        click("bp_advanced");
        QVERIFY(options->isVisible());
        options->findChild<QComboBox *>("comboBox_bpType")->setCurrentIndex(type);
        options->findChild<QLineEdit *>("lineEdit_dataValue")->setText(dataValue);
        options->findChild<QLineEdit *>("lineEdit_passCount")->setText("7");
        // Done only hides the options. Their values have to survive that, since they are read when
        // the set and clear buttons are clicked.
        options->findChild<QToolButton *>("toolButton_done")->click();
        QVERIFY(!options->isVisible());
        enter("bp_address_set", "100");
        enter("bp_address_clear", clearAddress);
        click("bp_set");
        click("bp_clear");
        QCOMPARE(calls(), expectedCalls);
        QCOMPARE(log(), expectedLog);
    }

    // A page out of sight lets the target and the link go, the link also when the target
    // would not.
    void hidingDisconnects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expectedLog");
        QTest::newRow("disconnected") << 0 << "Disconnected\n";
        // Unlike the disconnect button, hiding closes the link even when the target refuses, and
        // the page counts as disconnected afterwards.
        QTest::newRow("target kept") << 54 << "Disconnect failed!\n";
    }

    void hidingDisconnects()
    {
        QFETCH(int, status);
        QFETCH(QString, expectedLog);
        // A widget has to be visible first, or hide() would send no hide event for the page to
        // react to.
        page->show();
        QVERIFY(connectPage());
        engine->setStatus("DisconnectFromTarget", status);
        page->hide();
        QCOMPARE(calls(), QStringList({"DisconnectFromTarget()", "DisconnectDevice()"}));
        QCOMPARE(log(), expectedLog);
        QVERIFY(!page->isConnected());
        QVERIFY(!child<QToolButton>("toolButton_run")->isEnabled());
        // Hiding must leave the page usable: it can be shown and connected again, also after the
        // target's refusal.
        page->show();
        click("connect");
        QVERIFY(page->isConnected());
    }

    // In the main window at the size it opens with, in its theme, every memory and breakpoint
    // field shows its placeholder whole and every button its text.
    void memoryControlsShowTheirTextsInTheWindow()
    {
        SuiteWindow window;
        // A second page, owned by the window, is used here because widths depend on the window's
        // layout and theme. The fixture's own page has no parent.
        auto *debug = new TargetDebugTestWidget(&window);
        UtilsSidebar *sidebar = window.getSidebar();
        sidebar->updateConnection(debug, nullptr, 3, sidebar->getSidebarItemId_target());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sidebar->slotShowWidget(debug);
        auto *memory = debug->findChild<QFrame *>(QStringLiteral("memory_frame"));
        // The sidebar may switch pages with a delay, so the frame's visibility is polled before
        // anything is measured.
        QTRY_VERIFY(memory->isVisible());
        SuiteTestHarness::settle(300);

        for (QLineEdit *field : memory->findChildren<QLineEdit *>()) {
            if (field->placeholderText().isEmpty())
                continue;
            QStyleOptionFrame option;
            option.initFrom(field);
            // initFrom() fills in only the general part of the option. Without the frame width the
            // style would report more room for the text than the field has.
            option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option,
                                                           field);
            // The line edit keeps a margin of 2 pixels on each side of its text.
            const int room = field->style()
                                     ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                                     .width()
                    - 2 * 2;
            // If the contents are 104 pixels wide, 100 are left after the margins, so a
            // placeholder that needs 101 fails.
            const int needed = field->fontMetrics().horizontalAdvance(field->placeholderText());
            QVERIFY2(room >= needed,
                     qPrintable(QStringLiteral("%1: %2 pixels for \"%3\", which needs %4")
                                        .arg(field->objectName())
                                        .arg(room)
                                        .arg(field->placeholderText())
                                        .arg(needed)));
        }
        for (QToolButton *button : memory->findChildren<QToolButton *>()) {
            // The size hint includes the button's text and padding, so a narrower button would cut
            // its caption.
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(button->text()));
        }
    }
};

SUITE_TEST_MAIN(TestDebugTestPage)
#include "tst_debugtestpage.moc"

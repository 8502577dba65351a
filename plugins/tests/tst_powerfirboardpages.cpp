// The Firboard's reading, status texts and pages on their own (no engine): the decoder, the
// notification log's rows and copied text, the inputs page's labels, the outputs page's
// threshold rule and stored thresholds, and the options.

#include "powerboardtargetwidget.h"
#include "powerdockbuscontrolwidget.h"
#include "powerdockbuswidget.h"
#include "powerfirboardinputswidget.h"
#include "powerfirboardoutputswidget.h"
#include "powerfirboardreading.h"
#include "powernotificationdata.h"
#include "powernotificationwidget.h"
#include "powerreadingsstoppednote.h"
#include "poweroptionsdata.h"
#include "poweroptionswidget.h"
#include "powerswitchwidget.h"
#include "powertestsupport.h"
#include "powerupdatewidget.h"
#include "utilstoggleswitch.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Stores the word low byte first, at a byte offset and not a word index. The array is not grown,
// so offset + 2 must stay within its length.
void putWord(QByteArray &bytes, int offset, quint16 word)
{
    qToLittleEndian<quint16>(word, bytes.data() + offset);
}

// A reading with a value of its own in every field.
QByteArray distinctReading()
{
    // The zero fill makes the word at offset 0 zero, which statusCodes() takes as the number of
    // status codes. Tests that want codes write them over this reading.
    QByteArray r(PowerFirboardReading::kLength, '\0');
    const float temperature = 36.5f;
    quint32 bits;
    // The float's bit pattern is copied into an integer so that the byte order can be set on it. A
    // plain conversion would store 36 instead of the pattern of 36.5.
    std::memcpy(&bits, &temperature, sizeof bits);
    qToLittleEndian<quint32>(bits, r.data() + 0x20);
    putWord(r, 0x28, 0x0005);
    putWord(r, 0x2A, 0x8000);
    putWord(r, 0x2C, 0x0800);
    putWord(r, 0x2E, 0x1000);
    putWord(r, 0x30, 3299);
    putWord(r, 0x32, 0x4000);
    putWord(r, 0x40, 0x6000);
    // Each line gets its own current word, 0x10 to 0x50 for 3V3 and 0x60 to 0xA0 for 5V, so a
    // swapped line or rail shows up as a wrong number. The on flags alternate in opposite ways for
    // the two rails for the same reason.
    for (int n = 0; n < 5; ++n) {
        putWord(r, 0x36 + 2 * n, quint16(0x10 * (n + 1)));
        putWord(r, 0x44 + 2 * n, quint16(0x10 * (n + 6)));
        putWord(r, 0x56 + 2 * n, n % 2 == 0 ? 1 : 0);
        // The flag is 7 and not 1, as a line counts as on for a word other than 1 too.
        putWord(r, 0x62 + 2 * n, n % 2 == 0 ? 0 : 7);
    }
    // 2 stands for "on" here; the "board on" row expects it to read as 1.
    putWord(r, 0x4E, 2);
    putWord(r, 0x50, 0);
    putWord(r, 0x6C, 10240);
    putWord(r, 0x70, 8192);
    putWord(r, 0x72, 16384);
    putWord(r, 0x74, 6553);
    putWord(r, 0x78, 0x8000);
    putWord(r, 0x7A, 13107);
    putWord(r, 0x7C, 5);
    // Words the record does not take stay out of every field.
    for (int unused : {0x24, 0x34, 0x42, 0x52, 0x60, 0x6E, 0x76})
        putWord(r, unused, 0xFFFF);
    return r;
}

using Field = std::function<double(const TMonitoringData &)>;

// Voltage and current differ between the external and USB sources, so the page's choice shows in
// its labels: 12.0 V at 0.5 A gives a power of 6.0, and 5.0 V at 0.1 A gives 0.5. The battery
// fields keep their defaults, which the page must take as no battery.
TMonitoringData withSources(quint16 sources)
{
    TMonitoringData m;
    m.ActivePowerSources = sources;
    m.ExternalVoltage = 12.0f;
    m.ExternalCurrent = 0.5f;
    m.UsbVoltage = 5.0f;
    m.UsbCurrent = 0.1f;
    m.Temperature = 30.25f;
    return m;
}

// The texts come in a fixed order that the expected lists in inputsShowReading_data() follow: four
// for the active source, four for the battery, then the temperature. Labels are found by object
// name, so a rename in the page has to be repeated here.
QStringList inputsShown(PowerFirboardInputsWidget &page)
{
    QStringList texts;
    for (const char *name :
         {"label_activePowerSource", "label_activeSourceVoltage", "label_activeSourceCurrent",
          "label_activeSourcePower", "label_battConnectionStatus", "label_battChargingStatus",
          "label_battVoltage", "label_battCurrent", "label_temperature"})
        texts << page.findChild<QLabel *>(QLatin1String(name))->text();
    return texts;
}

// Empties the whole store of this organization and application name, not just the keys these tests
// use.
void clearSettings()
{
    QSettings(UtilsSingleInstance::getOrganization(), UtilsSingleInstance::getApplicationName())
            .clear();
}

// Opens the settings anew on each call, so it reports what was handed to the store and not what a
// page still holds. Without a stored value the result is an empty array.
QByteArray thresholdsInStore()
{
    QSettings settings(UtilsSingleInstance::getOrganization(),
                       UtilsSingleInstance::getApplicationName());
    return settings.value("TPowerThresholdsData/PowerThresholds").toByteArray();
}

} // namespace

// Lets a std::function travel through a test table's column. It has to stand at global scope and
// ahead of the first addColumn<Field>().
Q_DECLARE_METATYPE(Field)

class TestPowerFirboardPages : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each of its data rows, so thresholds and options
    // written by one row cannot reach the next.
    void init() { clearSettings(); }

    void readingDecodes_data();
    void readingDecodes();
    void otherLengthIsRefused_data();
    void otherLengthIsRefused();
    void statusCodesAtMostFifteen();
    void statusTexts_data();
    void statusTexts();
    void readingsStoppedNoteKeepsTheTimeTheyStopped();

    void logRowsAndCount();
    void logRowReadsAsTheRow();
    void logCopiesTextTables();
    void copyWithoutSelectionKeepsClipboard();
    void timeStampFormat_data();
    void timeStampFormat();

    void inputsShowReading_data();
    void inputsShowReading();

    void thresholdRule_data();
    void thresholdRule();
    void storedThresholds_data();
    void storedThresholds();
    void socketsCloseAndIconsFollowLines();
    void boardTargetPanel_data();
    void boardTargetPanel();
    void boardTargetRequests();

    void optionsAnnounceAndSurvive();
    void containerChecks_data();
    void containerChecks();
};

// All rows look at the same distinctReading(), each through its own accessor. A field read from
// the wrong offset or with the wrong scale therefore fails under its own name.
void TestPowerFirboardPages::readingDecodes_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<double>("expected");
    // Flags and integers become double through Field's return type, so one expected column serves
    // all the fields.
    const auto row = [](const char *name, Field f, double v) { QTest::newRow(name) << f << v; };
    row(
            "sources", [](const TMonitoringData &m) { return m.ActivePowerSources; }, 5);
    row(
            "temperature", [](const TMonitoringData &m) { return m.Temperature; }, 36.5);
    // The word 0x8000 is 32768, and 32768 * 0.0002 = 6.5536. The two rail voltages follow the same
    // step: 16384 gives 3.2768 and 24576 gives 4.9152.
    row(
            "board voltage", [](const TMonitoringData &m) { return m.BoardVoltage; }, 6.5536);
    // The word 0x0800 is 2048, and 2048 / 16 = 128. The board current goes the same way, 4096 / 16
    // = 256.
    row(
            "target current", [](const TMonitoringData &m) { return m.TargetCurrent; }, 128.0);
    row(
            "board current", [](const TMonitoringData &m) { return m.BoardCurrent; }, 256.0);
    row(
            "vtref", [](const TMonitoringData &m) { return m.VtrefVoltage; }, 3.3);
    row(
            "3V3 rail", [](const TMonitoringData &m) { return m.Dockbus3V3Voltage; }, 3.2768);
    row(
            "5V rail", [](const TMonitoringData &m) { return m.Dockbus5VVoltage; }, 4.9152);
    // The accessors capture n by value, because they run long after this loop has ended. For n = 2
    // the 3V3 word is 0x30 = 48, and 48 / 16 = 3; the 5V word is 0x80 = 128, which gives 8.
    for (int n = 0; n < 5; ++n) {
        QTest::addRow("3V3 current %d", n + 1)
                << Field([n](const TMonitoringData &m) { return m.Dockbus3V3Current[n]; })
                << double(n + 1);
        QTest::addRow("5V current %d", n + 1)
                << Field([n](const TMonitoringData &m) { return m.Dockbus5VCurrent[n]; })
                << double(n + 6);
        // 3V3 is on for sockets 1, 3 and 5, and 5V for sockets 2 and 4.
        QTest::addRow("3V3 on %d", n + 1)
                << Field([n](const TMonitoringData &m) { return m.Dockbus3V3On[n]; })
                << double(n % 2 == 0);
        QTest::addRow("5V on %d", n + 1)
                << Field([n](const TMonitoringData &m) { return m.Dockbus5VOn[n]; })
                << double(n % 2 != 0);
    }
    row(
            "board on", [](const TMonitoringData &m) { return m.BoardTargetPowerOn; }, 1);
    row(
            "range high", [](const TMonitoringData &m) { return m.TargetCurrentRangeHigh; }, 0);
    // 10240 * 32 / 65535 = 5.000076. Dividing by 65536 would give exactly 5, which is off by more
    // than the 1e-5 the test allows, so the digits pin the divisor down. The battery (8192) and
    // external (16384) voltages use the same scale.
    row(
            "usb volts", [](const TMonitoringData &m) { return m.UsbVoltage; }, 5.000076);
    row(
            "battery volts", [](const TMonitoringData &m) { return m.BatteryVoltage; }, 4.000061);
    row(
            "external volts", [](const TMonitoringData &m) { return m.ExternalVoltage; }, 8.000122);
    // 6553 * 10 / 65535 = 0.999924, and for the external current 13107 * 10 / 65535 = 2.0.
    row(
            "usb amps", [](const TMonitoringData &m) { return m.UsbCurrent; }, 0.999924);
    // The battery current is the one that can be negative, so its word 0x8000 has to be taken as
    // signed: -32768 * 2 / 65535 = -1.000015. Read as unsigned it would come out positive.
    row(
            "battery amps", [](const TMonitoringData &m) { return m.BatteryCurrent; }, -1.000015);
    row(
            "external amps", [](const TMonitoringData &m) { return m.ExternalCurrent; }, 2.0);
    row(
            "charging", [](const TMonitoringData &m) { return m.ChargingCurrent; }, 300);
}

void TestPowerFirboardPages::readingDecodes()
{
    QFETCH(Field, field);
    QFETCH(double, expected);
    TMonitoringData m;
    QVERIFY(PowerFirboardReading::decode(distinctReading(), &m));
    // The fields may hold floats, which are not exact once widened to double, hence a tolerance
    // instead of equality. The failure message prints seven decimals so that a small scale error
    // can be seen.
    QVERIFY2(std::fabs(field(m) - expected) < 1e-5, qPrintable(QString::number(field(m), 'f', 7)));
}

// A reading is 126 bytes long: its last word starts at 0x7C. One byte either way must be refused,
// as must an empty reply.
void TestPowerFirboardPages::otherLengthIsRefused_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("one short") << 125;
    QTest::newRow("one long") << 127;
}

void TestPowerFirboardPages::otherLengthIsRefused()
{
    QFETCH(int, length);
    // With truncation switched on, this call cuts the reading to 0 or 125 bytes and pads it to
    // 127, so one line makes each of the wrong lengths.
    QByteArray reading = distinctReading().leftJustified(length, '\0', true);
    TMonitoringData m;
    // A marker value: a refused reading must leave the caller's record as it was, so a page can go
    // on showing the last good values.
    m.Temperature = -7.0f;
    QVERIFY(!PowerFirboardReading::decode(reading, &m));
    QCOMPARE(m.Temperature, -7.0f);
    QVERIFY(PowerFirboardReading::statusCodes(reading).isEmpty());
}

void TestPowerFirboardPages::statusCodesAtMostFifteen()
{
    QByteArray reading = distinctReading();
    // The count claims 20 codes, but the list starts at offset 2 and the temperature at 0x20,
    // which leaves room for (32 - 2) / 2 = 15. Trusting the count would return the temperature's
    // bytes as codes.
    putWord(reading, 0, 20);
    for (int i = 0; i < 15; ++i)
        putWord(reading, 2 + 2 * i, quint16(i + 1));
    const QList<quint16> codes = PowerFirboardReading::statusCodes(reading);
    QCOMPARE(codes.size(), 15);
    QCOMPARE(codes.first(), quint16(1));
    QCOMPARE(codes.last(), quint16(15));
    // Only the first two code words are rewritten; those from offset 6 on still hold the earlier
    // codes. The result must end at the count and not at the first zero word.
    putWord(reading, 0, 2);
    putWord(reading, 2, 3);
    putWord(reading, 4, 13);
    QCOMPARE(PowerFirboardReading::statusCodes(reading), QList<quint16>({3, 13}));
}

// The rows trace the numbering of the socket codes. For 3V3, socket n has 14 + n, and for 5V it
// has 20 + n, so 15 is socket 1 on 3V3 and 25 is socket 5 on 5V. The threshold codes are the same
// numbers with 0x8000 added: 0x8016 is 0x8000 + 22, socket 2 on 5V. The gap at 20 leaves 0x8014
// without a text.
void TestPowerFirboardPages::statusTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Status OK";
    QTest::newRow("3") << 3 << "USB voltage under limit";
    QTest::newRow("13") << 13 << "Temperature over limit";
    QTest::newRow("15") << 15 << "dockBus 1 3V3 rail overcurrent";
    QTest::newRow("25") << 25 << "dockBus 5 5V rail overcurrent";
    QTest::newRow("30") << 30 << "MCU overcurrent";
    QTest::newRow("32") << 32 << "I2C Timeout";
    QTest::newRow("36") << 36 << "";
    QTest::newRow("0x800F") << 0x800F << "dockBus 1 3V3 rail current over threshold";
    QTest::newRow("0x8011") << 0x8011 << "dockBus 3 3V3 rail current over threshold";
    QTest::newRow("0x8014") << 0x8014 << "";
    QTest::newRow("0x8016") << 0x8016 << "dockBus 2 5V rail current over threshold";
    QTest::newRow("0xEEEE") << 0xEEEE << "Unknown error";
}

void TestPowerFirboardPages::statusTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // A code without an entry yields an empty string, which is what the rows for 36 and 0x8014
    // expect.
    QCOMPARE(PowerFirboardReading::statusTexts().value(quint16(code)), text);
}

void TestPowerFirboardPages::logRowsAndCount()
{
    PowerNotificationWidget page;
    QSignalSpy count(&page, &PowerNotificationWidget::signalNumberOfNotificationsChanged);
    // "Status OK" is no event: it adds no row and does not announce a count.
    page.slotNotificationListener(POWER_NOTIFICATION_NONE, "Status OK");
    QCOMPARE(page.model()->rowCount(), 0);
    QCOMPARE(count.size(), 0);
    page.slotNotificationListener(TPowerNotificationCodes(10), "USB current over limit");
    page.slotNotificationListener(TPowerNotificationCodes(0x8013), "line one\nline two");
    QCOMPARE(page.model()->rowCount(), 2);
    // Column 1 holds the code as four upper-case hex digits, so 10 becomes 0x000A. Column 0 is the
    // time stamp and column 2 the message.
    QCOMPARE(page.model()->getItem(0, 1), QStringLiteral("0x000A"));
    QCOMPARE(page.model()->getItem(1, 1), QStringLiteral("0x8013"));
    // The line break stays in the stored message.
    QCOMPARE(page.model()->getItem(1, 2), QStringLiteral("line one\nline two"));
    // Each added row announces once, and the signal carries the new total rather than the number
    // added.
    QCOMPARE(count.size(), 2);
    QCOMPARE(count.at(1).at(0).toInt(), 2);
    // Clearing announces too, with 0, so a counter fed by the signal goes back without asking the
    // model.
    page.findChild<QAbstractButton *>("toolButton_clear")->click();
    QCOMPARE(page.model()->rowCount(), 0);
    QCOMPARE(count.last().at(0).toInt(), 0);
}

// A screen reader that comes to a log row reads the whole row: its time, code and message.
void TestPowerFirboardPages::logRowReadsAsTheRow()
{
    PowerNotificationWidget page;
    page.slotNotificationListener(TPowerNotificationCodes(10), "USB current over limit");
    QAccessibleInterface *table
            = QAccessible::queryAccessibleInterface(page.findChild<QTableView *>("tableView_logs"));
    QVERIFY(table && table->tableInterface());
    // The cell asked is the time stamp's, yet its accessible name must carry the headings and
    // values of all three columns.
    QAccessibleInterface *first = table->tableInterface()->cellAt(0, 0);
    QVERIFY(first);
    // The expected time stamp is taken from the model, so the test does not depend on the clock.
    QCOMPARE(first->text(QAccessible::Name),
             QStringLiteral("Time Stamp: %1, Code: 0x000A, Message: USB current over limit")
                     .arg(page.model()->getItem(0, 0)));
}

void TestPowerFirboardPages::logCopiesTextTables()
{
    PowerNotificationWidget page;
    auto *copyAll = page.findChild<QAbstractButton *>("toolButton_copyAll");
    // An empty log still copies its two heading lines, with no line break after the last one.
    copyAll->click();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("|  Index  |   Time Stamp    |  Code  |    Message    |\n"
                            "|---------|-----------------|--------|---------------|"));
    // Ten rows take the index to two digits, which shows whether the columns stay aligned.
    for (int i = 1; i <= 10; ++i)
        page.slotNotificationListener(TPowerNotificationCodes(i), QStringLiteral("m%1").arg(i));
    copyAll->click();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    // Two heading lines and ten rows make 12, so log row i is found at line i + 2.
    QCOMPARE(lines.size(), 12);
    const QString stamp1 = page.model()->getItem(0, 0);
    const QString stamp10 = page.model()->getItem(9, 0);
    // "Mar 05 07:08:09" has 15 characters. The table's time column has this width built in and
    // would shift if the format changed.
    QCOMPARE(stamp1.size(), 15);
    // The index with its dot is padded to eight characters: "1." gets six spaces and "10." five.
    // The message comes last and is neither padded nor closed with a bar, as its length varies.
    QCOMPARE(lines.at(2), "| 1.      | " + stamp1 + " | 0x0001 | m1");
    QCOMPARE(lines.at(11), "| 10.     | " + stamp10 + " | 0x000A | m10");

    // A row copied by selection keeps its number from the log: the tenth row is copied as 10 and
    // not as 1.
    page.table()->selectRow(9);
    page.copyAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             PowerNotificationWidget::copyHeader() + "\n| 10.     | " + stamp10
                     + " | 0x000A | m10");
}

void TestPowerFirboardPages::copyWithoutSelectionKeepsClipboard()
{
    PowerNotificationWidget page;
    QGuiApplication::clipboard()->setText("kept");
    page.copyAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // Adding a row and clearing it again covers a log that was filled once. Copying with no row
    // selected must leave the clipboard alone and not replace its text with a bare heading.
    page.slotNotificationListener(TPowerNotificationCodes(3), "USB voltage under limit");
    page.findChild<QAbstractButton *>("toolButton_clear")->click();
    page.copyAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

void TestPowerFirboardPages::timeStampFormat_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    // A one-digit day gets a leading zero, which keeps the stamp at 15 characters.
    QTest::newRow("day 5") << QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)) << "Mar 05 07:08:09";
    QTest::newRow("day 15") << QDateTime(QDate(2026, 12, 15), QTime(23, 59, 0))
                            << "Dec 15 23:59:00";
}

void TestPowerFirboardPages::timeStampFormat()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(PowerNotificationData::timeStampOf(time), text);
}

// Each expected list is in the order of inputsShown(), with four decimals, and with currents
// turned from amperes into milliamperes. The source flags are bits: 1 is external, 2 is USB and 4
// is the battery.
void TestPowerFirboardPages::inputsShowReading_data()
{
    QTest::addColumn<TMonitoringData>("reading");
    QTest::addColumn<QStringList>("shown");
    const QStringList noBattery{"Not connected", "-", "-", "-"};
    // Without a source the first four labels fall back to their placeholders, but the temperature
    // is still shown.
    QTest::newRow("flags 0") << withSources(0)
                             << QStringList({"Not powered", "-", "-", "-"}) + noBattery
                    + QStringList({"30.2500"});
    // 3 sets the external and USB bits together, and the external supply wins: 0.5 A is shown as
    // 500 mA, and the power is 12.0 * 0.5 = 6.
    QTest::newRow("flags 3") << withSources(3)
                             << QStringList({"External", "12.0000", "500.0000", "6.0000"})
                    + noBattery + QStringList({"30.2500"});
    // 8 sets none of the three known bits, so the page must treat it like 0 and not like "some
    // source present".
    QTest::newRow("flags 8") << withSources(8)
                             << QStringList({"Not powered", "-", "-", "-"}) + noBattery
                    + QStringList({"30.2500"});
    // With the battery as the source, its values appear twice, in the source group and in the
    // battery group. The power is 3.7 * 0.25 = 0.925. A positive battery current means
    // discharging.
    TMonitoringData battery = withSources(4);
    battery.BatteryVoltage = 3.7f;
    battery.BatteryCurrent = 0.25f;
    QTest::newRow("battery active")
            << battery
            << QStringList({"Battery", "3.7000", "250.0000", "0.9250", "Connected", "Discharging",
                            "3.7000", "250.0000", "30.2500"});
    // A negative battery current means charging, and the sign is kept in the label. The active
    // source stays the external one.
    TMonitoringData charging = withSources(1);
    charging.BatteryVoltage = 4.1f;
    charging.BatteryCurrent = -0.5f;
    QTest::newRow("charging") << charging
                              << QStringList({"External", "12.0000", "500.0000", "6.0000",
                                              "Connected", "Charging", "4.1000", "-500.0000",
                                              "30.2500"});
    // Just under 0.5 V counts as no battery. The 0.3 A reported along with it must not be shown.
    TMonitoringData low = withSources(2);
    low.BatteryVoltage = 0.4999f;
    low.BatteryCurrent = 0.3f;
    QTest::newRow("battery below 0.5 V") << low
                                         << QStringList({"USB", "5.0000", "100.0000", "0.5000"})
                    + noBattery + QStringList({"30.2500"});
    // Zero current falls on the charging side: only a current above zero counts as discharging.
    TMonitoringData idle = withSources(2);
    idle.BatteryVoltage = 3.0f;
    QTest::newRow("battery current 0")
            << idle
            << QStringList({"USB", "5.0000", "100.0000", "0.5000", "Connected", "Charging",
                            "3.0000", "0.0000", "30.2500"});
}

void TestPowerFirboardPages::inputsShowReading()
{
    QFETCH(TMonitoringData, reading);
    QFETCH(QStringList, shown);
    PowerFirboardInputsWidget page;
    // The page is disabled before the update, so the test shows that a disabled page takes new
    // values and that taking them does not enable it.
    page.setControlsEnabled(false);
    page.slotUpdateMonitoringData(reading);
    // Filled behind the overlay while the page stays disabled.
    QVERIFY(!page.isEnabled());
    QCOMPARE(inputsShown(page), shown);
    QCOMPARE(page.findChild<QLabel *>("label_titleActivePowerSource")->text(),
             QStringLiteral("Active Power Source:"));
    QCOMPARE(page.findChild<QLabel *>("label_titleTemp")->text(),
             QStringLiteral("Temperature (\u00B0C):"));
    QCOMPARE(page.findChild<QLabel *>("label_titleBattCurrent")->text(),
             QStringLiteral("Current (mA):"));
    page.clearMonitoringData();
    // Clearing empties all nine labels. That differs from the dashes, which mean that a reading
    // came and had no such source.
    QCOMPARE(inputsShown(page), QStringList(9, QString()));
}

void TestPowerFirboardPages::thresholdRule_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<float>("current");
    QTest::addColumn<QList<int>>("codes");
    // The limit itself is allowed: 150.0 against a threshold of 150.0 raises nothing.
    QTest::newRow("equal") << true << 150.0f << QList<int>();
    // The code is expected twice because the test sends the same reading twice, and each reading
    // over the limit raises its own notification. 0x8016 is the 5V line of socket 2.
    QTest::newRow("over") << true << 150.5f << QList<int>({0x8016, 0x8016});
    QTest::newRow("disabled") << false << 1999.0f << QList<int>();
}

void TestPowerFirboardPages::thresholdRule()
{
    QFETCH(bool, enabled);
    QFETCH(float, current);
    QFETCH(QList<int>, codes);
    PowerFirboardOutputsWidget page;
    // socket() counts from 1, while the arrays in the reading count from 0. Socket 2 here and
    // Dockbus5VCurrent[1] below are therefore the same line.
    page.socket(2)->getControlWidget()->setThreshold5V(150.0);
    page.slotThresholdsEnabled(enabled);
    // This attribute tells whether the box itself was disabled. isEnabled() would also be false
    // because of a disabled parent and so could not tell the two apart.
    QCOMPARE(!page.socket(2)->getControlWidget()->threshold5VBox()->testAttribute(
                     Qt::WA_ForceDisabled),
             enabled);
    QSignalSpy raised(&page, &PowerFirboardOutputsWidget::signalThresholdNotification);
    TMonitoringData m;
    m.Dockbus5VCurrent[1] = current;
    page.slotUpdateMonitoringData(m);
    page.slotUpdateMonitoringData(m);
    QList<int> seen;
    for (const QList<QVariant> &args : raised)
        seen << args.at(0).toInt();
    QCOMPARE(seen, codes);
}

void TestPowerFirboardPages::storedThresholds_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<float>("socket1Line5V");
    TPowerThresholdsData data;
    // The ten values lie in pairs, 3V3 before 5V for each socket, so socket n has index 2 * (n -
    // 1) for 3V3 and one more for 5V. Index 1 is the 5V line of socket 1.
    data.thresholds[1] = 150.5f;
    // Encoded before the record is changed below, since the later rows reuse the same record with
    // a bad value in it.
    const QByteArray good = PowerFirboardOutputsWidget::encodeThresholds(data);
    data.thresholds[1] = std::numeric_limits<float>::quiet_NaN();
    // A null array stands for "nothing stored" and makes the test skip the write. The page then
    // starts from 2000.
    QTest::newRow("absent") << QByteArray() << 2000.0f;
    QTest::newRow("40 bytes") << good << 150.5f;
    // One byte short of ten floats: the stored value is not used at all, although the float for
    // socket 1 is still complete in it.
    QTest::newRow("39 bytes") << good.left(39) << 2000.0f;
    // NaN compares false with any limit, so a check that only looks for values above 2000 would
    // let it through.
    QTest::newRow("NaN") << PowerFirboardOutputsWidget::encodeThresholds(data) << 2000.0f;
    data.thresholds[1] = 2500.0f;
    QTest::newRow("over 2000") << PowerFirboardOutputsWidget::encodeThresholds(data) << 2000.0f;
}

void TestPowerFirboardPages::storedThresholds()
{
    QFETCH(QByteArray, stored);
    QFETCH(float, socket1Line5V);
    // The value has to be in the store before the page is built, as the page is expected to show
    // it without a further call.
    if (!stored.isNull()) {
        QSettings settings(UtilsSingleInstance::getOrganization(),
                           UtilsSingleInstance::getApplicationName());
        settings.setValue("TPowerThresholdsData/PowerThresholds", stored);
    }
    {
        PowerFirboardOutputsWidget page;
        QCOMPARE(float(page.socket(1)->getControlWidget()->getThreshold5V()), socket1Line5V);
        QCOMPARE(page.socket(5)->getControlWidget()->getThreshold3V(), 2000.0);
        // A change is stored at once, as ten little-endian floats.
        page.socket(3)->getControlWidget()->setThreshold3V(12.5);
        // The rest of the record keeps its defaults, so the comparison also shows that changing
        // one threshold leaves the others alone. Index 4 is 2 * (3 - 1), the 3V3 line of socket 3.
        TPowerThresholdsData expected;
        expected.thresholds[1] = socket1Line5V;
        expected.thresholds[4] = 12.5f;
        QCOMPARE(thresholdsInStore(), PowerFirboardOutputsWidget::encodeThresholds(expected));
    }
    // Checked after the page is gone: whatever its destruction does, the store must still hold ten
    // floats of four bytes.
    QCOMPARE(thresholdsInStore().size(), 40);
}

void TestPowerFirboardPages::socketsCloseAndIconsFollowLines()
{
    PowerFirboardOutputsWidget page;
    QCOMPARE(page.expandedCount(), 5);
    QVERIFY(page.emptyListLabel()->isHidden());
    for (int n = 1; n <= 5; ++n) {
        page.socketButton(n)->click();
        // The label for an empty list may appear only when the fifth and last socket closes, not
        // while one is still open.
        QCOMPARE(page.emptyListLabel()->isHidden(), n < 5);
    }
    // Opening one socket again is enough to hide the label.
    page.socketButton(4)->click();
    QVERIFY(page.emptyListLabel()->isHidden());

    PowerDockbusControlWidget *socket4 = page.socket(4)->getControlWidget();
    QSignalSpy toggled(socket4, &PowerDockbusControlWidget::signalWidgetToggled);
    TMonitoringData m;
    // Index 3 is socket 4.
    m.Dockbus3V3On[3] = true;
    page.slotUpdateMonitoringData(m);
    QCOMPARE(page.socketIconPath(4), QStringLiteral(":/images/dockbus-64x64-blue.png"));
    QCOMPARE(page.socketIconPath(3), QStringLiteral(":/images/dockbus-64x64-grey.png"));
    m.Dockbus5VOn[3] = true;
    page.slotUpdateMonitoringData(m);
    // 3V3 goes off while 5V is still on, so the icon has to stay blue. It follows the two lines
    // together and not the one that changed last.
    m.Dockbus3V3On[3] = false;
    page.slotUpdateMonitoringData(m);
    QCOMPARE(page.socketIconPath(4), QStringLiteral(":/images/dockbus-64x64-blue.png"));
    m.Dockbus5VOn[3] = false;
    page.slotUpdateMonitoringData(m);
    QCOMPARE(page.socketIconPath(4), QStringLiteral(":/images/dockbus-64x64-grey.png"));
    // Four readings but two signals: one when the first line comes on and one when the last goes
    // off. The two changes in between do not alter whether the socket is powered.
    QCOMPARE(toggled.size(), 2);

    // A click asks for the opposite state and leaves the switch as the reading says.
    QSignalSpy asked(socket4, &PowerDockbusControlWidget::signalSwitchLine5VClicked);
    // The click is emitted by hand with the switch's present state, which is off. The request has
    // to carry the opposite, true, while the switch waits for a reading to confirm it.
    emit socket4->switch5V()->clicked(socket4->switch5V()->isChecked());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toBool(), true);
    QCOMPARE(asked.at(0).at(1).toInt(), 10);
    QVERIFY(!socket4->switch5V()->isChecked());
}

void TestPowerFirboardPages::boardTargetPanel_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("shown");
    // With the target power off the three values stay blank, even though the test hands over texts
    // for them.
    QTest::newRow("off") << false << false << "12.3400" << QStringList({"", "", ""});
    // In the low range the target current is shown as a tenth of the text passed in, 12.34 as
    // 1.2340. In the high range it is shown unchanged.
    QTest::newRow("on, low range")
            << true << false << "12.3400" << QStringList({"1.2000", "48.0000", "1.2340"});
    // Scaling needs a number, so a text that is none comes out as 0.0000 in this range.
    QTest::newRow("on, low range, not a number")
            << true << false << "abc" << QStringList({"1.2000", "48.0000", "0.0000"});
    QTest::newRow("on, high range")
            << true << true << "12.3400" << QStringList({"1.2000", "48.0000", "12.3400"});
}

void TestPowerFirboardPages::boardTargetPanel()
{
    QFETCH(bool, on);
    QFETCH(bool, high);
    QFETCH(QString, target);
    QFETCH(QStringList, shown);
    PowerBoardTargetWidget panel;
    // The switch state and range are set ahead of the texts, because both decide how a text is
    // shown when it arrives.
    panel.setSwitchState(on);
    panel.setCurrentRange(high);
    panel.setVoltage("1.2000");
    panel.setBoardCurrent("48.0000");
    panel.setTargetCurrent(target);
    QCOMPARE(QStringList({panel.findChild<QLabel *>("label_voltage")->text(),
                          panel.findChild<QLabel *>("label_boardCurrent")->text(),
                          panel.findChild<QLabel *>("label_targetCurrent")->text()}),
             shown);
    // Asks only about the widgets from the measuring area up to the panel, so the state of the
    // panel itself does not affect the result.
    QCOMPARE(panel.findChild<QWidget *>("widget_measure")->isEnabledTo(&panel), on);
}

void TestPowerFirboardPages::boardTargetRequests()
{
    PowerBoardTargetWidget panel;
    QSignalSpy switched(&panel, &PowerBoardTargetWidget::signalSwitchClicked);
    QSignalSpy voltage(&panel, &PowerBoardTargetWidget::signalSetVoltage);
    QSignalSpy charging(&panel, &PowerBoardTargetWidget::signalSetBatteryOptions);
    // Setting the range from code, as a reading would, must not send a request back to the board.
    // It also puts the box on its first entry, so that choosing index 1 next is a real change.
    panel.setCurrentRange(false);
    QCOMPARE(switched.size(), 0);
    panel.currentRangeBox()->setCurrentIndex(1);
    panel.currentRangeBox()->setCurrentIndex(0);
    // Both choices ask with true and differ in the number: 14 for index 1 and 15 for index 0.
    // Changing the range never sends false.
    QCOMPARE(switched.at(0), QList<QVariant>({true, 14}));
    QCOMPARE(switched.at(1), QList<QVariant>({true, 15}));
    panel.boardTargetRow()->slotValueChanged(2.5);
    panel.vtrefRow()->slotValueChanged(3.3);
    // Both rows share one signal, and the number tells them apart: 13 for the board target voltage
    // and 17 for vtref.
    QCOMPARE(voltage.at(0), QList<QVariant>({2.5, 13}));
    QCOMPARE(voltage.at(1), QList<QVariant>({3.3, 17}));
    panel.chargingRow()->slotValueChanged(1980);
    // Zero is a setting like any other and has to be passed on, not dropped as empty.
    panel.chargingRow()->slotValueChanged(0);
    QCOMPARE(charging.at(0).at(0).toInt(), 1980);
    QCOMPARE(charging.at(1).at(0).toInt(), 0);
    QCOMPARE(panel.vtrefRow()->changeButton()->text(), QStringLiteral("Set Voltage"));
    // The two voltage buttons side by side say which voltage each one sets.
    QCOMPARE(panel.boardTargetRow()->changeButton()->text(), QStringLiteral("Set Board Voltage"));
}

void TestPowerFirboardPages::optionsAnnounceAndSurvive()
{
    {
        PowerOptionsWidget page;
        auto *monitoring = page.findChild<QComboBox *>("comboBox_monitoringEnabled");
        auto *period = page.findChild<QDoubleSpinBox *>("doubleSpinBox_monitoringPeriod");
        auto *thresholds = page.findChild<QComboBox *>("comboBox_thresholdNotifications");
        QCOMPARE(monitoring->currentText(), QStringLiteral("Disabled"));
        QCOMPARE(period->value(), 2.0);
        QCOMPARE(thresholds->currentText(), QStringLiteral("Disabled"));
        PowerOptionsData *data = page.getOptionsData();
        QSignalSpy started(data, &PowerOptionsData::signalStartMonitoring);
        QSignalSpy stopped(data, &PowerOptionsData::signalStopMonitoring);
        QSignalSpy enabled(data, &PowerOptionsData::signalThresholdsEnabled);
        period->setValue(7);
        // setValue() does not emit editingFinished(), so the end of the user's typing is signalled
        // by hand. With monitoring disabled, a new period must not start it.
        emit period->editingFinished();
        QCOMPARE(started.size(), 0);
        monitoring->setCurrentIndex(1);
        QCOMPARE(started.size(), 1);
        // The start signal carries the period, here the 7 entered while monitoring was off.
        QCOMPARE(started.at(0).at(0).toInt(), 7);
        period->setValue(10);
        emit period->editingFinished();
        // A new period while monitoring runs announces a start again with 10, so the listener
        // needs no separate signal for the change.
        QCOMPARE(started.last().at(0).toInt(), 10);
        thresholds->setCurrentIndex(1);
        QCOMPARE(enabled.last().at(0).toBool(), true);
        // Kept at once, not only when the page goes.
        QSettings settings(UtilsSingleInstance::getOrganization(),
                           UtilsSingleInstance::getApplicationName());
        QCOMPARE(settings.value("TPowerOptionsData/MonitoringPeriod").toInt(), 10);
        QCOMPARE(settings.value("TPowerOptionsData/MonitoringEnabled").toInt(), 1);
        monitoring->setCurrentIndex(0);
        QCOMPARE(stopped.size(), 1);
        // Switched on again so that the page built below finds "Enabled" in the store, which
        // differs from the default and so proves that the value was read.
        monitoring->setCurrentIndex(1);
    }
    // The first page is destroyed by now, so these values can only come from the store.
    PowerOptionsWidget again;
    QCOMPARE(again.findChild<QComboBox *>("comboBox_monitoringEnabled")->currentText(),
             QStringLiteral("Enabled"));
    QCOMPARE(again.getOptionsData()->getMonitoringPeriod(), 10);
    QVERIFY(again.getOptionsData()->getThresholdNotificationEnabled());
}

void TestPowerFirboardPages::containerChecks_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("version");
    // Builds a container from an 8-byte header, the version text and the image. The text length is
    // a little-endian number at offset 4 and is passed separately from the text, so that a row can
    // make it lie.
    const auto container = [](quint32 textLength, const QByteArray &text, int imageSize) {
        QByteArray bytes(8, '\0');
        qToLittleEndian<quint32>(textLength, bytes.data() + 4);
        return bytes + text + QByteArray(imageSize, '\x5A');
    };
    QTest::newRow("valid") << container(10, "9.9.9-test", 1984) << "9.9.9-test";
    QTest::newRow("image of 1000 bytes") << container(10, "9.9.9-test", 1000) << "";
    // The header claims 4000 bytes of text, but the whole file has 8 + 10 + 1984 = 2002. The
    // length has to be checked against the file before the text is cut out.
    QTest::newRow("text beyond the file") << container(4000, "9.9.9-test", 1984) << "";
    // Too short even for the header, so the length at offset 4 must not be read.
    QTest::newRow("4-byte file") << QByteArray(4, '\0') << "";
    // Header and text are complete, but a version with no image behind it is nothing to install.
    QTest::newRow("empty image") << container(10, "9.9.9-test", 0) << "";
    // Here the length agrees with the text that follows; it is refused for being too long.
    QTest::newRow("text of 65 bytes") << container(65, QByteArray(65, 'v'), 992) << "";
}

void TestPowerFirboardPages::containerChecks()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, version);
    QString read;
    // An empty expected version marks the rows that must be refused. For those the output string
    // has to stay empty as well.
    QCOMPARE(PowerUpdateWidget::readContainerVersion(container, &read), !version.isEmpty());
    QCOMPARE(read, version);

    // The same bytes go through a real file to test the page's own path. The folder is removed
    // when the test ends.
    QTemporaryDir dir;
    QFile file(dir.filePath("pm_enc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(container);
    // Closing writes out what is still buffered; otherwise the page could read a shorter file.
    file.close();
    PowerUpdateWidget page(nullptr, nullptr);
    page.setFirmwareFile(file.fileName());
    QCOMPARE(page.findChild<QLabel *>("label_availableVersion")->text(),
             version.isEmpty() ? QStringLiteral("Firmware not available.") : version);
    QCOMPARE(page.isFirmwareAvailable(), !version.isEmpty());
    // The button is checked for refused files only; a valid file makes no promise about it here.
    if (version.isEmpty())
        QVERIFY(!page.updateButton()->isEnabled());
}

// The readings go on failing once they stopped: each failure gives its reason, and the line
// keeps the time the readings stopped, until a reading succeeds and hides it.
void TestPowerFirboardPages::readingsStoppedNoteKeepsTheTimeTheyStopped()
{
    QWidget page;
    PowerReadingsStoppedNote note(&page);
    const QTime read(10, 0, 0);
    // The arguments are the reason, the time of the last good reading and the time of this
    // failure.
    note.showStopped("The probe stopped answering.", read, QTime(10, 0, 2));
    note.showStopped("The reading failed again.", read, QTime(10, 0, 7));
    // The second failure replaces the reason, but the stop time stays 10:00:02 and does not move
    // on to 10:00:07.
    QCOMPARE(note.text(), QStringLiteral("The readings stopped at 10:00:02: The reading failed "
                                         "again. The values shown were read at 10:00:00."));
    // Hiding ends the outage. The next failure therefore starts with its own time, 10:01:04.
    note.hide();
    // An empty reason gives the plain sentence "The reading failed."
    note.showStopped(QString(), QTime(10, 1, 0), QTime(10, 1, 4));
    QCOMPARE(note.text(), QStringLiteral("The readings stopped at 10:01:04: The reading failed. "
                                         "The values shown were read at 10:01:00."));
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included at
// its end, after the class is known.
POWER_TEST_MAIN(TestPowerFirboardPages)
#include "tst_powerfirboardpages.moc"

/*
 * Checks which options each target option set offers for an MCU, which value it starts with, and
 * which choices survive in an ini file. A test first loads MCU information, then constructs a set
 * on the ini path and reads it back as text lines or single values. The MCU is not passed to the
 * set, so the information reaches it through state shared outside the test class, and loading has
 * to come before construction. The data-driven tests hold the expected lists, while the later ones
 * write values through one set and read them back through another or straight from the ini file.
 */
#include "memorydescriptor.h"
#include "targetmemoryselection.h"
#include "targetoptionsconnectionarm.h"
#include "targetoptionsconnectionavr.h"
#include "targetoptionsconnectionpic.h"
#include "targetoptionsconnectionpic32.h"
#include "targetoptionsoperation.h"
#include "testpacks.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "Name: text number, text number -> current" for each option.
QStringList describe(TargetOptions &options, const QStringList &names)
{
    // Texts and numbers are two separate lists paired by index, so an option must return at least
    // as many numbers as texts.
    QStringList lines;
    for (const QString &name : names) {
        QStringList values;
        const QStringList texts = options.getAllValuesForOption(name);
        const QList<int> numbers = options.getAllIntValuesForOption(name);
        for (qsizetype i = 0; i < texts.size(); ++i)
            values << texts.at(i) + QLatin1Char(' ') + QString::number(numbers.at(i));
        // An option without values still gives a line: the join is empty and so is the current
        // value, which yields "Protocol:  -> " with two spaces before the arrow and one after it.
        lines << name + QStringLiteral(": ") + values.join(QStringLiteral(", "))
                        + QStringLiteral(" -> ") + options.getStringValue(name);
    }
    return lines;
}

// The caller owns the set, which gets no parent. A kind that matches none of the names falls
// through to the memory selection, so a mistyped kind in a data row shows up as a failed
// comparison and not as a null pointer.
std::unique_ptr<TargetOptions> createSet(const QString &kind, const QString &ini)
{
    if (kind == "arm")
        return std::make_unique<TargetOptionsConnectionArm>(nullptr, ini);
    if (kind == "pic")
        return std::make_unique<TargetOptionsConnectionPic>(nullptr, ini);
    if (kind == "pic32")
        return std::make_unique<TargetOptionsConnectionPic32>(nullptr, ini);
    if (kind == "avr")
        return std::make_unique<TargetOptionsConnectionAvr>(nullptr, ini);
    if (kind == "operation")
        return std::make_unique<TargetOptionsOperation>(nullptr, ini);
    return std::make_unique<TargetMemorySelection>(nullptr, ini);
}

// Expected line shared by the ARM, PIC and PIC32 rows. The fastest speed is listed first and is
// therefore the default; the AVR rows spell out their own speeds.
const QString kStandardSpeeds = QStringLiteral(
        "Speed: 4 MHz 4000000, 3 MHz 3000000, 2 MHz 2000000, 1 MHz 1000000, 500 KHz 500000 -> "
        "4 MHz");

} // namespace

// Qt Test runs init() before each slot and again before each data row, so no row sees packs or
// settings left by another.
class TestTargetOptionSets : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Path inside m_dir. The file does not exist until something is written, which is what
    // "nothing stored" means for the default-value rows.
    QString m_ini;

    // For a plain MCU name nothing has been written to this folder, so the lookup finds no pack
    // and the defaults apply.
    QString packs() const { return m_dir->filePath(QStringLiteral("packs")); }

    // A JSON object gives a pack of the MCU "TESTMCU"; a plain name loads that name's defaults.
    void load(const QByteArray &information)
    {
        // The first byte decides: only text that starts with a brace is parsed as JSON, so a
        // literal with leading white space would be taken as an MCU name.
        if (information.startsWith('{')) {
            QJsonObject object = QJsonDocument::fromJson(information).object();
            // Malformed JSON parses to an empty object, so this catches a typing error in a
            // literal before it can pass as an MCU without keys. A failed check leaves only this
            // helper, but the test is still marked as failed.
            QVERIFY(!object.isEmpty());
            // Replaces a name the literal may already carry, so each JSON case is loaded under the
            // same MCU name.
            object.insert(QStringLiteral("Name"), QStringLiteral("TESTMCU"));
            QVERIFY(TestPacks::loadInformation(packs(), object));
        } else {
            McuInfo info(packs());
            info.loadMcuInfo(QString::fromUtf8(information));
            // Confirms that the name was not found in a pack, so the values tested afterwards are
            // defaults.
            QVERIFY(!info.isMcuSupported());
        }
    }

    // Keys have the form "group/option", where the group is the section a set writes to, as in
    // "TargetOptionsConnectionArm/Protocol". Call it before the set is constructed if the set is
    // to load the value.
    void store(const QString &key, const QString &value)
    {
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.setValue(key, value);
    }

    // Reads past the option set, straight from the ini file. A key that was not written gives an
    // empty string, which differs from the texts the tests expect.
    QString stored(const QString &key)
    {
        return QSettings(m_ini, QSettings::IniFormat).value(key).toString();
    }

private slots:
    void initTestCase()
    {
        // Done once before the first load(), so the packs of all tests are written and read under
        // the same pass phrase.
        TestPacks::useTestPassPhrase();
        // Absent keys are expected in these MCUs; their warnings are not what is tested here.
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
    }

    void init()
    {
        // The assignment destroys the previous temporary directory, and with it the packs and the
        // ini file of the previous test or row.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_ini = m_dir->filePath(QStringLiteral("settings.ini"));
    }

    // With nothing stored, each set starts at its first listed value.
    void listsAndDefaults_data()
    {
        QTest::addColumn<QByteArray>("information");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected");

        // Each flag set to "1" adds an entry, and the later entry comes first: JTAG before SWD,
        // Under reset before Normal. The first entry is the default, so the order is part of what
        // is checked.
        QTest::newRow("ARM: SWD and JTAG, under reset")
                << QByteArray(R"j({"Architecture":"ARM","Vendor":"STMicroelectronics",)j"
                              R"j("SWD":"1","JTAG":"1","Under reset":"1"})j")
                << "arm"
                << QStringList{"Protocol: JTAG 2, SWD 1 -> JTAG", kStandardSpeeds,
                               "Connection: Under reset 1, Normal 0 -> Under reset",
                               "Halt on Connect: Enabled 1, Disabled 0 -> Enabled",
                               "Reset Type: Vector reset 2, System reset 1, Hardware reset 0 -> "
                               "Vector reset"};
        // "01" counts as set and "0" does not. The listed connection types appear in reverse
        // order; the under-reset text has number 1 and the other two share 0, so a number alone
        // does not identify a text. Halt on Connect has no Disabled entry here.
        QTest::newRow("ARM: Toshiba, connection types listed")
                << QByteArray(R"j({"Architecture":"ARM","Vendor":"Toshiba Corp","SWD":"01",)j"
                              R"j("JTAG":"0","Under reset":"1",)j"
                              R"j("Connection type":["Normal","Under reset (hold)","Hot plug"]})j")
                << "arm"
                << QStringList{"Protocol: SWD 1 -> SWD", kStandardSpeeds,
                               "Connection: Hot plug 0, Under reset (hold) 1, Normal 0 -> Hot plug",
                               "Halt on Connect: Enabled 1 -> Enabled",
                               "Reset Type: Vector reset 2, System reset 1, Hardware reset 0 -> "
                               "Vector reset"};
        // "yes", an empty string and "x" all count as not set, which leaves the protocol list
        // empty and the current value blank. With the vendor in small letters, Disabled is offered
        // again.
        QTest::newRow("ARM: toshiba in small letters, flags not numbers")
                << QByteArray(R"j({"Architecture":"ARM","Vendor":"toshiba","SWD":"yes",)j"
                              R"j("JTAG":"","Under reset":"x"})j")
                << "arm"
                << QStringList{"Protocol:  -> ", kStandardSpeeds, "Connection: Normal 0 -> Normal",
                               "Halt on Connect: Enabled 1, Disabled 0 -> Enabled",
                               "Reset Type: Vector reset 2, System reset 1, Hardware reset 0 -> "
                               "Vector reset"};
        // RISC-V parts use the ARM connection set too; a flag of their own adds the protocol with
        // number 10.
        QTest::newRow("RISC-V")
                << QByteArray(R"j({"Architecture":"RISCV","RISC_JTAG":"1","Under reset":"1"})j")
                << "arm"
                << QStringList{"Protocol: RISCV_JTAG 10 -> RISCV_JTAG", kStandardSpeeds,
                               "Connection: Under reset 1, Normal 0 -> Under reset",
                               "Halt on Connect: Enabled 1, Disabled 0 -> Enabled",
                               "Reset Type: Vector reset 2, System reset 1, Hardware reset 0 -> "
                               "Vector reset"};
        QTest::newRow("ARM from defaults")
                << QByteArray("XYZ123") << "arm"
                << QStringList{"Protocol: JTAG 2, SWD 1 -> JTAG", kStandardSpeeds,
                               "Connection: Normal 0 -> Normal",
                               "Halt on Connect: Enabled 1, Disabled 0 -> Enabled",
                               "Reset Type: Vector reset 2, System reset 1, Hardware reset 0 -> "
                               "Vector reset"};
        // "2" counts as set just like "1", while "0" drops the Vdd entry. The numbers belong to
        // the entry types and are not positions: Vpp keeps 2 and low voltage keeps 0 although only
        // two entries are left.
        QTest::newRow("PIC: two entry types")
                << QByteArray(R"j({"Architecture":"PIC","Low-Voltage Programming Type":"1",)j"
                              R"j("Vpp First Entry Programming Type":"2",)j"
                              R"j("Vdd First Entry Programming Type":"0"})j")
                << "pic"
                << QStringList{"Protocol: ICSP 3 -> ICSP", kStandardSpeeds,
                               "Programming Type: Vpp first entry mode 2, Low voltage 0 -> Vpp "
                               "first entry mode"};
        QTest::newRow("PIC without entry types")
                << QByteArray(R"j({"Architecture":"PIC"})j") << "pic"
                << QStringList{"Protocol: ICSP 3 -> ICSP", kStandardSpeeds,
                               "Programming Type:  -> "};
        // With defaults the MCU name decides the entry type: this one gets low voltage, the PIC24
        // name in the next row gets Vdd first.
        QTest::newRow("PIC18FJ from defaults")
                << QByteArray("PIC18FJ45K22") << "pic"
                << QStringList{"Protocol: ICSP 3 -> ICSP", kStandardSpeeds,
                               "Programming Type: Low voltage 0 -> Low voltage"};
        QTest::newRow("dsPIC from defaults")
                << QByteArray("PIC24FJ256GB106") << "pic"
                << QStringList{"Protocol: ICSP 3 -> ICSP", kStandardSpeeds,
                               "Programming Type: Vdd first entry mode 1 -> Vdd first entry mode"};
        QTest::newRow("PIC32")
                << QByteArray("PIC32MX795F512L") << "pic32"
                << QStringList{"Protocol: 2-wire EJTAG 5, 4-wire EJTAG 4 -> 2-wire EJTAG",
                               kStandardSpeeds,
                               "Programming Type: With Executive 1 -> With Executive"};
        // " isp " loses its blanks but keeps its small letters, and still gets number 8, the same
        // as "ISP" in the next row. Protocols are listed in reverse, speeds in the given order, so
        // the default speed is the first one of the list, 16 KHz.
        QTest::newRow("AVR: protocols trimmed, unknown skipped; speeds in shown order")
                << QByteArray(R"j({"Architecture":"AVR","Programming Protocol":[" isp ","jtag",)j"
                              R"j("SPI"],"Showed Speeds":["16 KHz","100 KHz"],)j"
                              R"j("Achieved Speeds":["16000","100000"],)j"
                              R"j("12V Programming Entry":"1"})j")
                << "avr"
                << QStringList{"Protocol: jtag 9, isp 8 -> jtag",
                               "Speed: 16 KHz 16000, 100 KHz 100000 -> 16 KHz",
                               "Programming Type: Regular 0, 12V Entry 1 -> Regular"};
        QTest::newRow("AVR: ATtiny from defaults")
                << QByteArray("ATtiny85") << "avr"
                << QStringList{"Protocol: UPDI 6, ISP 8 -> UPDI",
                               "Speed: 16 KHz 16000, 100 KHz 100000, 250 KHz 250000, 500 KHz "
                               "500000, 1 MHz 1000000, 2 MHz 2000000, 4 MHz 4000000, 8 MHz "
                               "8000000 -> 16 KHz",
                               "Programming Type: Regular 0 -> Regular"};
        // The default speeds depend on the name as well: this list starts at 500 KHz, the ATtiny
        // one at 16 KHz.
        QTest::newRow("AVR without protocols")
                << QByteArray("AVR128DA48") << "avr"
                << QStringList{"Protocol:  -> ",
                               "Speed: 500 KHz 500000, 1 MHz 1000000, 2 MHz 2000000, 4 MHz "
                               "4000000, 8 MHz 8000000 -> 500 KHz",
                               "Programming Type: Regular 0 -> Regular"};
        // The order is not numeric: erase and unlock (1) comes before sector erase (2) and is the
        // default whenever the MCU has the unlock flag.
        QTest::newRow("operation: all erase types")
                << QByteArray(R"j({"Architecture":"ARM","Sector erase":"1","Unlock":"1",)j"
                              R"j("CRC":"1"})j")
                << "operation"
                << QStringList{"Erase Type: Erase and unlock 1, Sector erase 2, Mass erase 0 -> "
                               "Erase and unlock",
                               "Verify Type: Readback 1, CRC 0 -> Readback",
                               "Verify after Write: Enabled 1, Disabled 0 -> Enabled"};
        QTest::newRow("operation: no flags")
                << QByteArray(R"j({"Architecture":"PIC"})j") << "operation"
                << QStringList{"Erase Type: Mass erase 0 -> Mass erase",
                               "Verify Type: Readback 1 -> Readback",
                               "Verify after Write: Enabled 1, Disabled 0 -> Enabled"};
    }

    void listsAndDefaults()
    {
        QFETCH(QByteArray, information);
        QFETCH(QString, kind);
        QFETCH(QStringList, expected);

        load(information);
        auto options = createSet(kind, m_ini);
        // The names come from the set itself, so a missing, additional or reordered option fails
        // the row as well as a wrong value.
        QCOMPARE(describe(*options, options->getAllAvailableOptions()), expected);
    }

    void optionNumbersAndTexts()
    {
        load(R"j({"Architecture":"ARM","SWD":"1","JTAG":"1"})j");
        TargetOptionsConnectionArm connection(nullptr, m_ini);
        // For the speed the number is the clock in Hz, for the other options it is the code shown
        // next to the text, such as 2 for JTAG.
        QCOMPARE(connection.getIntValue(TargetOptionsConnection::SPEED), 4000000);
        QCOMPARE(connection.getIntValue(TargetOptionsConnection::RESET_TYPE), 2);
        QCOMPARE(connection.getIntValue(TargetOptionsConnection::PROTOCOL), 2);
        QCOMPARE(connection.getIntValue(TargetOptionsConnection::PROGRAMMING_TYPE), 1);
        QCOMPARE(connection.getOptionGroupName(), QStringLiteral("Target Connection"));
        QCOMPARE(connection.getInfo("Halt on Connect"), QStringLiteral("Enable halt on connect"));

        TargetOptionsOperation operation(nullptr, m_ini);
        QCOMPARE(operation.getIntValue(TargetOptionsOperation::VERIFY_AFTER_WRITE), 1);
        QCOMPARE(operation.getOptionGroupName(), QStringLiteral("Target Operation"));
        QCOMPARE(operation.getInfo("Verify after Write"),
                 QStringLiteral("Enable verification after programming"));
    }

    void storedValuesAreLoaded_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");

        // JTAG is the default for this MCU, so SWD is the value that shows a stored choice winning
        // over the default.
        QTest::newRow("value of the list") << "SWD"
                                           << "SWD";
        QTest::newRow("other letter case") << "jtag"
                                           << "JTAG";
        // This MCU has no RISC-V flag, so the stored text is not in the list and the set falls
        // back to its first entry.
        QTest::newRow("no longer offered") << "RISCV_JTAG"
                                           << "JTAG";
    }

    void storedValuesAreLoaded()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        load(R"j({"Architecture":"ARM","SWD":"1","JTAG":"1"})j");
        store(QStringLiteral("TargetOptionsConnectionArm/Protocol"), stored);

        TargetOptionsConnectionArm connection(nullptr, m_ini);
        QCOMPARE(connection.getStringValue("Protocol"), expected);
    }

    // Only the pairs are offered when the two speed lists differ in length.
    void avrSpeedsPairedOnly_data()
    {
        QTest::addColumn<QByteArray>("speeds");
        QTest::addColumn<QString>("expected");

        QTest::newRow("fewer clocks than texts")
                << QByteArray(R"j("Showed Speeds":["1 MHz","2 MHz","4 MHz"],)j"
                              R"j("Achieved Speeds":["1000000","2000000"])j")
                << "Speed: 1 MHz 1000000, 2 MHz 2000000 -> 1 MHz";
        QTest::newRow("more clocks than texts")
                << QByteArray(R"j("Showed Speeds":["1 MHz"],)j"
                              R"j("Achieved Speeds":["1000000","2000000"])j")
                << "Speed: 1 MHz 1000000 -> 1 MHz";
        QTest::newRow("no clocks") << QByteArray(R"j("Showed Speeds":["1 MHz"])j") << "Speed:  -> ";
    }

    void avrSpeedsPairedOnly()
    {
        QFETCH(QByteArray, speeds);
        QFETCH(QString, expected);
        // Each row holds a piece of a JSON object, spliced in after the comma; it must neither
        // start with a comma nor bring its own closing brace.
        load(R"j({"Architecture":"AVR","Programming Protocol":["ISP"],)j" + speeds + "}");

        // An announced message that does not arrive fails the test, so the category must be let
        // through while the constructor runs. The rule is set again before the comparison, because
        // a failed comparison returns at once and would leave the warnings on for later tests.
        QLoggingCategory::setFilterRules(QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("only the pairs are offered"));
        TargetOptionsConnectionAvr connection(nullptr, m_ini);
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
        QCOMPARE(describe(connection, {"Speed"}), QStringList{expected});
    }

    void operationOptionsKeptPerArchitecture()
    {
        load(R"j({"Architecture":"ARM","Sector erase":"1"})j");
        {
            // The inner scope ends this set before the next MCU is loaded, so the later sets start
            // from the ini file and not from a live object.
            TargetOptionsOperation operation(nullptr, m_ini);
            operation.setValue("Erase Type", "Sector erase");
            operation.setValue("Verify after Write", "Disabled");
        }
        // The architecture is appended to the group name, which keeps one section per architecture
        // in the same file.
        QCOMPARE(stored("TargetOptionsOperationARM/Erase Type"), QStringLiteral("Sector erase"));

        load(R"j({"Architecture":"dsPIC","Sector erase":"1"})j");
        {
            TargetOptionsOperation operation(nullptr, m_ini);
            QCOMPARE(operation.getStringValue("Erase Type"), QStringLiteral("Sector erase"));
            // ARM stored "Disabled", so "Enabled" shows that the dsPIC set does not read the ARM
            // section.
            QCOMPARE(operation.getStringValue("Verify after Write"), QStringLiteral("Enabled"));
            operation.setValue("Erase Type", "Mass erase");
        }
        QCOMPARE(stored("TargetOptionsOperationdsPIC/Erase Type"), QStringLiteral("Mass erase"));

        // Back to ARM: the "Mass erase" stored for dsPIC must not have replaced the ARM choice.
        load(R"j({"Architecture":"ARM","Sector erase":"1"})j");
        TargetOptionsOperation operation(nullptr, m_ini);
        QCOMPARE(operation.getStringValue("Erase Type"), QStringLiteral("Sector erase"));
        QCOMPARE(operation.getStringValue("Verify after Write"), QStringLiteral("Disabled"));
    }

    void operationGroupWithoutArchitecture()
    {
        // The name is overwritten by load() and only keeps the object from being empty. With no
        // architecture the group name has no suffix.
        load(R"j({"Name":"x"})j");
        {
            TargetOptionsOperation operation(nullptr, m_ini);
            operation.setValue("Verify after Write", "Disabled");
        }
        QCOMPARE(stored("TargetOptionsOperation/Verify after Write"), QStringLiteral("Disabled"));
    }

    void memorySelectionOfPic()
    {
        load(R"j({"Architecture":"PIC","Number of Bytes on Address":"2","Flash Size":"8000",)j"
             R"j("ICD Jump Address":"0","ICD Jump Size":"4","ICD Executive Address":"1F00",)j"
             R"j("User ID Address":"200000","User Id Size (Bytes)":"8"})j");
        // Stored on purpose to be ignored: the selection below still starts with DBG EXEC
        // disabled.
        store(QStringLiteral("TargetMemorySelection/DBG EXEC"), QStringLiteral("Enabled"));

        TargetMemorySelection selection(nullptr, m_ini);
        QCOMPARE(describe(selection, {"CODE", "DBG JUMP", "DBG EXEC", "USER ID"}),
                 QStringList({"CODE: Enabled 1 -> Enabled",
                              "DBG JUMP: Enabled 1, Disabled 0 -> Disabled",
                              "DBG EXEC: Enabled 1, Disabled 0 -> Disabled",
                              "USER ID: Enabled 1 -> Enabled"}));
        // The set answers for each section by name but lists none of them, which is why the names
        // are passed to describe() by hand.
        QVERIFY(selection.getAllAvailableOptions().isEmpty());
        QCOMPARE(selection.getOptionGroupName(), QStringLiteral("Memory Selection"));
        QCOMPARE(selection.getIntValue(DBG_EXEC), 0);
        // A section the MCU lacks answers 1, the same number as an enabled one.
        QCOMPARE(selection.getIntValue(DATA), 1); // no such section

        // Two calls but one signal: "Disabled" is not among the values of CODE, so that call
        // changes nothing and emits nothing.
        QSignalSpy spy(&selection, &TargetOptions::signalOptionChanged);
        selection.setValue("DBG EXEC", "Enabled");
        selection.setValue("CODE", "Disabled");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(selection.getIntValue(DBG_EXEC), 1);
        // The cast selects the overload that takes a section number instead of an option name.
        QCOMPARE(selection.getStringValue(int(CODE)), QStringLiteral("Enabled"));
        selection.setValue(int(DBG_JUMP), 1);
        QCOMPARE(selection.getStringValue("DBG JUMP"), QStringLiteral("Enabled"));
    }

    void memorySelectionOfArm()
    {
        load(R"j({"Architecture":"ARM","Flash Size":"8000"})j");
        TargetMemorySelection selection(nullptr, m_ini);
        QCOMPARE(describe(selection, {"CODE"}), QStringList({"CODE: Enabled 1 -> Enabled"}));
        // The ARM information has no debug executive, so the number is 1 here, whereas the PIC
        // selection starts at 0.
        QCOMPARE(selection.getIntValue(DBG_EXEC), 1);
    }
};

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestTargetOptionSets)
#include "tst_targetoptionsets.moc"

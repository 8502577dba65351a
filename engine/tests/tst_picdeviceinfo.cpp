// The PIC device record and the command-set file: how MCU information and the pack's files are
// read and converted, with the edge cases of absent, odd and oversized values.

#include "logging.h"
#include "memorydescriptor.h"
#include "pic/common/piccommandset.h"
#include "pic/common/picdeviceinfo.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A minimal pack to which the tests add keys. Addresses and sizes are hex strings without a
// prefix: the configuration section starts at 0x300000 and holds 0xE = 14 bytes.
QJsonObject basePack()
{
    return {{"Architecture", "PIC"},
            {"Name", "TESTPIC"},
            {"Number of Bytes on Address", "1"},
            {"Flash Start Address", "0"},
            {"Flash Size", "8000"},
            {"Config. Words Address", "300000"},
            {"Config. Words Size (Bytes)", "E"},
            {"ICD Executive Address", "201000"}};
}

// The pack is taken by value, so the caller's object stays as it was. insert() replaces a key that
// exists, so a change wins over the base value.
QJsonObject with(QJsonObject pack, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        pack.insert(it.key(), it.value());
    return pack;
}

} // namespace

class TestPicDeviceInfo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Gives null when the information could not be loaded, which tests check with QVERIFY before
    // they use the record. The name is taken from the pack itself, so the record is looked up
    // under the name just loaded.
    std::unique_ptr<PicDeviceInfo> record(const QJsonObject &pack)
    {
        if (!TestPacks::loadInformation(m_dir.path(), pack))
            return nullptr;
        return std::make_unique<PicDeviceInfo>(pack.value(QStringLiteral("Name")).toString());
    }
    // Returns the full path. A second call with the same name replaces the content, which
    // documentValuesFollowTheFile relies on.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        TestPacks::writeRaw(path, bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    // The three entries are address, mask and value. The mask covers a 16-bit word, and the
    // expected result is the one byte of it that holds the mask's bits, as an offset into the
    // configuration section.
    void debugBits_data()
    {
        QTest::addColumn<QJsonObject>("pack");
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint32>("offset");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("value");
        const QJsonObject pic18 = basePack();
        // 0x300008 is offset 8. Mask 0x8000 has its bit in the high byte, so the offset becomes 9
        // and the mask 0x80.
        QTest::newRow("configuration byte 9")
                << with(pic18, {{"Debug Bits", QJsonArray{"300008", "8000", "0"}}}) << true << 9u
                << 0x80 << 0;
        // The mask is hex but the value is decimal: 23040 = 0x5A00. Offset 2 moves to 3 for the
        // high byte, and the value is shifted with the mask to 0x5A.
        QTest::newRow("value byte at the mask's byte")
                << with(pic18, {{"Debug Bits", QJsonArray{"300002", "FF00", "23040"}}}) << true
                << 3u << 0xFF << 0x5A;
        // Without a mask there are no debug bits, yet the offset of the address, 8, is still
        // reported.
        QTest::newRow("mask 0") << with(pic18, {{"Debug Bits", QJsonArray{"300008", "0", "0"}}})
                                << false << 8u << 0 << 0;
        QTest::newRow("address only")
                << with(pic18, {{"Debug Bits", QJsonArray{"300008"}}}) << false << 0u << 0 << 0;
        QTest::newRow("address in no section")
                << with(pic18, {{"Debug Bits", QJsonArray{"500000", "80", "0"}}}) << false << 0u
                << 0 << 0;
        // The distance in addresses is scaled to bytes: (0x8008 - 0x8007) * 2 = 2, plus 1 because
        // mask 0x0800 lies in the high byte, gives offset 3 with mask 0x08.
        QTest::newRow("two bytes an address")
                << with(pic18,
                        {{"Number of Bytes on Address", "2"},
                         {"Config. Words Address", "8007"},
                         {"Config. Words Size (Bytes)", "4"},
                         {"Debug Bits", QJsonArray{"8008", "800", "0"}}})
                << true << 3u << 0x08 << 0;
    }
    void debugBits()
    {
        QFETCH(QJsonObject, pack);
        QFETCH(bool, present);
        QFETCH(quint32, offset);
        QFETCH(int, mask);
        QFETCH(int, value);
        const auto device = record(pack);
        QVERIFY(device);
        const PicDebugBits bits = device->getDebugBits();
        QCOMPARE(bits.present, present);
        // The rows without debug bits all expect mask 0, so they come through here too. The
        // section type is thus CONFIG even for an address that lies in no section.
        if (present || mask == 0) {
            QCOMPARE(bits.byteOffset, offset);
            QCOMPARE(int(bits.mask), mask);
            QCOMPARE(int(bits.value), value);
            QCOMPARE(bits.sectionType, quint32(CONFIG));
        }
    }

    // Shows which base each value is read in and how it is narrowed, followed by what absent keys
    // give.
    void conversions()
    {
        const auto device = record(with(basePack(),
                                        {{"Programming Interface Type", "260"},
                                         {"SSM", "2"},
                                         {"MCU ID", "5A40"},
                                         {"Device ID Mask", "FFE0"},
                                         {"Operation Voltage Min.(V)", "1.8"},
                                         {"Operation Voltage Max.(V)", "5.5"},
                                         {"Vpp Entry Voltage", "9.0"},
                                         {"Erase Row Size", "64"},
                                         {"Low-Voltage Programming Type", "3"}}));
        QVERIFY(device);
        // 260 is read as decimal and cut to eight bits: 260 - 256 = 4.
        QCOMPARE(device->getProgrammingInterfaceType(), quint8(4));
        // The text is "2", so the flag does not depend on the value being exactly 1.
        QVERIFY(device->isSsm());
        QCOMPARE(device->getMcuId(), 0x5A40u);
        QCOMPARE(device->getDeviceIdMask(), 0xFFE0u);
        QCOMPARE(device->getVoltageInfo().minimum, 1.8f);
        QCOMPARE(device->getVoltageInfo().maximum, 5.5f);
        QCOMPARE(device->getVoltageInfo().vppEntry, 9.0f);
        const PicProgrammingParameters parameters = device->getProgrammingParameters();
        QCOMPARE(parameters.writeBufferSize, 0u); // absent: no default
        // The row size is decimal, unlike the hex identifiers above. With no write buffer size in
        // the pack the divisor is still 1, not 0.
        QCOMPARE(parameters.eraseRowSize, 64u);
        QCOMPARE(parameters.writeBufferDivisor, 1u);
        QCOMPARE(parameters.lowVoltageEntryType, 3u);
        // Absent file keys leave the bare pack directory; the command set is empty.
        QCOMPARE(device->getBreakpointsPath(), McuInfo::getPackagePath());
        QCOMPARE(device->getCommandSet()->getCommand(0).value, quint8(0));

        // The base pack has neither SSM nor voltages: the flag reads as false and the minimum
        // voltage as 0.
        const auto plain = record(basePack());
        QVERIFY(!plain->isSsm());
        QCOMPARE(plain->getVoltageInfo().minimum, 0.0f);
    }

    // The section's size comes from the executive file's length when its address lies outside
    // program memory, which runs from 0 to 0x7FFF here. At 0x1000 the section is empty although
    // the file exists. A missing file gives 0x500 = 1280, which cannot be mistaken for the 1024
    // bytes of the real one.
    void debugExecutiveSize_data()
    {
        QTest::addColumn<QString>("executiveAddress");
        QTest::addColumn<QString>("file");
        QTest::addColumn<quint32>("size");
        QTest::newRow("above program memory") << "201000"
                                              << "icd1024.bin" << 1024u;
        QTest::newRow("inside program memory") << "1000"
                                               << "icd1024.bin" << 0u;
        QTest::newRow("no such file") << "201000"
                                      << "absent.bin" << 0x500u;
    }
    void debugExecutiveSize()
    {
        QFETCH(QString, executiveAddress);
        QFETCH(QString, file);
        QFETCH(quint32, size);
        // The fetched column is also called file and hides the member function, hence the explicit
        // this.
        this->file(QStringLiteral("icd1024.bin"), QByteArray(1024, '\x5A'));
        const auto device = record(
                with(basePack(),
                     {{"ICD Executive Address", executiveAddress}, {"ICD Executive", file}}));
        QVERIFY(device);
        QCOMPARE(device->getMemoryDescriptor()->getSector(DBG_EXEC)->getSize(), size);
    }

    // After the JSON and the number to ask for, a row lists name, value length, value, payload
    // length, value text and timeout. Fields that the file leaves out are expected as 0 or as an
    // empty text.
    void commands_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("valueLength");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("payloadLength");
        QTest::addColumn<QString>("valueText");
        QTest::addColumn<int>("timeout");
        const QByteArray five = R"({"Commands": {"5": {"Name": "Begin", "Value Length": 6,
            "Value": 2, "Payload Length": 14, "Timeout": 100}}})";
        QTest::newRow("numbers") << five << 5 << "Begin" << 6 << 2 << 14 << "" << 100;
        // Asking for a number that is not in the file gives an empty command, not an error.
        QTest::newRow("absent number") << five << 6 << "" << 0 << 0 << 0 << "" << 0;
        // A value written as a string goes to valueText and leaves value at 0; the text is not
        // converted, although it looks like a number.
        QTest::newRow("value as text") << QByteArray(R"({"Commands": {"1": {"Value": "2"}}})") << 1
                                       << "" << 0 << 0 << 0 << "2" << 0;
        // Both names convert to 7. QJsonObject goes through its keys in sorted order, "07" before
        // "7", so the command with value 2 is stored last.
        QTest::newRow("07 and 7: the later name wins")
                << QByteArray(R"({"Commands": {"07": {"Value": 1}, "7": {"Value": 2}}})") << 7 << ""
                << 0 << 2 << 0 << "" << 0;
        // "A" is not taken as a hex digit: the conversion fails and gives 0, so the command is
        // found under number 0.
        QTest::newRow("a name that is no number is 0")
                << QByteArray(R"({"Commands": {"A": {"Value": 9}}})") << 0 << "" << 0 << 9 << 0
                << "" << 0;
        // The text breaks off after the colon, so it does not parse, and the set must answer as an
        // empty one.
        QTest::newRow("not JSON") << QByteArray("{\"Commands\": ") << 0 << "" << 0 << 0 << 0 << ""
                                  << 0;
    }
    void commands()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(int, valueLength);
        QFETCH(int, value);
        QFETCH(int, payloadLength);
        QFETCH(QString, valueText);
        QFETCH(int, timeout);
        const PicCommandSet set(file(QStringLiteral("commands.json"), json));
        const PicCommand command = set.getCommand(number);
        QCOMPARE(command.name, name);
        QCOMPARE(int(command.valueLength), valueLength);
        QCOMPARE(int(command.value), value);
        QCOMPARE(int(command.payloadLength), payloadLength);
        QCOMPARE(command.valueText, valueText);
        QCOMPARE(int(command.timeout), timeout);
    }

    void namedValues()
    {
        const PicCommandSet set(file(QStringLiteral("named.json"), R"({
            "RegisterAddress": {"EECON1": {"Address": "1A6"}},
            "BulkEraseOptions": {"eraseBulkChipErase": {"Content": "80"}},
            "ExecutiveInfo": {"ApplicationId": {"Value": "DD"}},
            "Timing": {"eraseBulk": {"Time_ms": 5}, "eraseRow": {"Time_ms": "100"}}})"));
        // The address is hex text cut to its low byte: 0x1A6 becomes 0xA6. An unknown register
        // gives 0.
        QCOMPARE(set.getRegisterAddress(QStringLiteral("EECON1")), quint8(0xA6));
        QCOMPARE(set.getRegisterAddress(QStringLiteral("EEDATA")), quint8(0));
        // The content is hex text as well, so "80" is 0x80 and not eighty.
        QCOMPARE(set.getBulkEraseOption(QStringLiteral("eraseBulkChipErase")), 0x80u);
        QCOMPARE(set.getBulkEraseOption(QStringLiteral("other")), 0u);
        QCOMPARE(set.getExecutiveInfo(QStringLiteral("ApplicationId")), quint8(0xDD));
        // Times must be JSON numbers. The "100" of eraseRow is a string, so it counts as 0 and is
        // not converted.
        QCOMPARE(set.getTiming(QStringLiteral("eraseBulk")), 5);
        QCOMPARE(set.getTiming(QStringLiteral("eraseRow")), 0);
    }

    void documentValuesFollowTheFile()
    {
        const QString path = file(QStringLiteral("changing.json"),
                                  R"({"Slots": 2, "Commands": {"1": {"Value": 4}}})");
        const PicCommandSet set(path);
        // The file changes after the set was built. getDocumentValue() goes back to the file and
        // sees 3, while the commands were taken at construction and keep the value 4.
        file(QStringLiteral("changing.json"), R"({"Slots": 3, "Commands": {"1": {"Value": 5}}})");
        QCOMPARE(set.getDocumentValue(QStringLiteral("Slots")).toInt(), 3);
        QCOMPARE(int(set.getCommand(1).value), 4);
        QVERIFY(set.getDocumentValue(QStringLiteral("Absent")).isNull());
        // A directory in place of a file, which is what an absent file key leaves as the path,
        // gives an empty set whose lookups still answer.
        const PicCommandSet directory(m_dir.path());
        QCOMPARE(int(directory.getCommand(1).value), 0);
        QVERIFY(directory.getDocumentValue(QStringLiteral("Slots")).isNull());
    }
};

// No test here needs a GUI, so the core application is enough.
QTEST_GUILESS_MAIN(TestPicDeviceInfo)
#include "tst_picdeviceinfo.moc"

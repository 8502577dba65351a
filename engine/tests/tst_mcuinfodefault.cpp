/*
 * Checks the JSON object that McuInfoDefault builds from nothing but a device name. Each row gives
 * a name, the family it belongs to and that family's own keys; the test function adds the three
 * keys shared by all rows and compares whole objects, so a surplus key fails just as a missing one
 * does. Rows with nearly equal names pin down which part of a name decides and where its case
 * counts.
 */
#include "mcuinfodefault.h"

#include <QJsonArray>
#include <QtTest>

class TestMcuInfoDefault : public QObject
{
    Q_OBJECT
private slots:
    // Each row names the MCU, the family it must land in, and the keys beyond "Architecture",
    // "Name" and "Supported" as a compact JSON object.
    void defaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QByteArray>("keys");

        const QByteArray armAll
                = R"({"SWD":"1","JTAG":"1","Under reset":"1","Unlock":"1","Sector erase":"1","CRC":"1"})";
        const QByteArray armPlain = R"({"SWD":"1","JTAG":"1","Sector erase":"1","CRC":"1"})";
        // Members without the outer braces, so that a row can put them after a protocol entry or
        // alone between braces. The two arrays run in parallel: the first entry is shown as 500
        // KHz and stands for 500000.
        const QByteArray fiveClocks
                = R"("Showed Speeds":["500 KHz","1 MHz","2 MHz","4 MHz","8 MHz"],)"
                  R"("Achieved Speeds":["500000","1000000","2000000","4000000","8000000"])";
        const QByteArray eightClocks
                = R"("Showed Speeds":["16 KHz","100 KHz","250 KHz","500 KHz","1 MHz","2 MHz","4 MHz","8 MHz"],)"
                  R"("Achieved Speeds":["16000","100000","250000","500000","1000000","2000000","4000000","8000000"])";

        QTest::newRow("STM32") << "STM32F407ZG"
                               << "ARM" << armAll;
        // Ends up with the family and keys of the XYZ123 row, without the "Under reset" and
        // "Unlock" of the upper-case STM32 above.
        QTest::newRow("stm32 small letters: name tests keep case") << "stm32f103c8"
                                                                   << "ARM" << armPlain;
        QTest::newRow("Kinetis") << "MKL25Z128"
                                 << "ARM"
                                 << QByteArray(R"({"SWD":"1","JTAG":"1","Under reset":"1",)"
                                               R"("Sector erase":"1","CRC":"1"})");
        QTest::newRow("ATSAM") << "ATSAMD21G18"
                               << "ARM" << armPlain;
        QTest::newRow("PIC32M") << "PIC32MX795F512L"
                                << "PIC32" << QByteArray(R"({"Sector erase":"1"})");
        // Shares its first five characters with the PIC32M row, so the sixth has to decide between
        // PIC32 and ARM.
        QTest::newRow("PIC32C is ARM") << "PIC32CM5164LE00100"
                                       << "ARM" << armPlain;
        QTest::newRow("PIC24") << "PIC24FJ256GB106"
                               << "dsPIC"
                               << QByteArray(R"({"Vdd First Entry Programming Type":"4"})");
        QTest::newRow("PIC16") << "PIC16F877A"
                               << "PIC"
                               << QByteArray(R"({"Vpp First Entry Programming Type":"1",)"
                                             R"("Vdd First Entry Programming Type":"1",)"
                                             R"("Low-Voltage Programming Type":"1"})");
        QTest::newRow("PIC18FJ low voltage only")
                << "PIC18FJ45K22"
                << "PIC"
                << QByteArray(R"({"Vpp First Entry Programming Type":"0",)"
                              R"("Vdd First Entry Programming Type":"0",)"
                              R"("Low-Voltage Programming Type":"1"})");
        // The literal opens the object and ends in a comma, the clock fragment follows, and the
        // last brace closes it.
        QTest::newRow("ATtiny") << "ATtiny85"
                                << "AVR"
                                << R"({"Programming Protocol":["ISP","UPDI"],)" + eightClocks + "}";
        QTest::newRow("ATmega") << "ATmega328P"
                                << "AVR"
                                << R"({"Programming Protocol":["ISP","JTAG"],)" + eightClocks + "}";
        QTest::newRow("ATxmega") << "ATxmega128A1"
                                 << "AVR"
                                 << R"({"Programming Protocol":["PDI"],)" + fiveClocks + "}";
        QTest::newRow("AVR prefix: no protocol") << "AVR128DA48"
                                                 << "AVR"
                                                 << "{" + fiveClocks + "}";
        QTest::newRow("RISC-V") << "GD32VF103CBT6"
                                << "RISCV"
                                << QByteArray(R"({"RISC_JTAG":"1","Under reset":"1",)"
                                              R"("Sector erase":"1","CRC":"1"})");
        QTest::newRow("no prefix matches") << "XYZ123"
                                           << "ARM" << armPlain;
        QTest::newRow("dsPIC any case")
                << "DSPIC33FJ128GP802"
                << "dsPIC" << QByteArray(R"({"Vdd First Entry Programming Type":"4"})");
    }
    void defaults()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(QByteArray, keys);

        McuInfoDefault defaults;
        QJsonObject expected = QJsonDocument::fromJson(keys).object();
        // A text that does not parse gives an empty object; without this check a typo in a row
        // would quietly reduce the expectation to the three common keys.
        QVERIFY2(!expected.isEmpty() || keys == "{}", keys.constData());
        expected.insert(QStringLiteral("Architecture"), family);
        expected.insert(QStringLiteral("Name"), name);
        // A JSON boolean, unlike the "1" and "0" strings of the other flags; the comparison tells
        // the two types apart.
        expected.insert(QStringLiteral("Supported"), false);

        // Object keys compare in any order, array entries only in the given one.
        QCOMPARE(defaults.getDefaultInformation(name), expected);
    }
};

QTEST_APPLESS_MAIN(TestMcuInfoDefault)
#include "tst_mcuinfodefault.moc"

/*
 * Checks the header line of the CSV table of each MCU family, and that PIC and dsPIC tables have
 * the same one. A data row gives the architecture, the number of columns, the keys that must be
 * there and those that must not. headerLines() asks McuDatabase::tablePath() for the file and
 * reads its first line alone, so the MCU entries below it are not tested. The remaining test
 * covers the architecture that has no table.
 */
#include "mcudatabase.h"

#include <QFile>
#include <QtTest>

// The MCU database tables carried in the engine library: their header lines name each family's
// keys, which must be the keys that the memory map and the option sets read.
class TestMcuDatabase : public QObject
{
    Q_OBJECT
private slots:
    void headerLines_data()
    {
        QTest::addColumn<int>("architecture");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("keysRead");
        QTest::addColumn<QStringList>("keysAbsent");

        // Keys common to the PIC, dsPIC and PIC32 rows. A key added here is demanded of all three
        // tables.
        const QStringList picKeys{"Flash Start Address",
                                  "Flash Size",
                                  "EEPROM Start Address",
                                  "EEPROM Size (Bytes)",
                                  "Config. Words Address",
                                  "Config. Words Size (Bytes)",
                                  "ICD Jump Address",
                                  "ICD Jump Size",
                                  "ICD Executive Address",
                                  "Device ID Address",
                                  "Device Id Size (Bytes)",
                                  "User ID Address",
                                  "User Id Size (Bytes)",
                                  "Configuration Word Unused Mask",
                                  "Configuration Word Default Mask",
                                  "Number of Bytes on Address",
                                  "Flash Memory Mask",
                                  "EEPROM Memory Mask"};
        // Ways of entering programming mode. PIC and dsPIC tables must have these columns, while
        // the PIC32 table must not.
        const QStringList entryTypes{"Vpp First Entry Programming Type",
                                     "Vdd First Entry Programming Type",
                                     "Low-Voltage Programming Type"};

        // The keys of the debug interface tell the two tables apart: ARM has SWD and JTAG but no
        // RISC_JTAG, and the RISCV row below asks for the reverse.
        QTest::newRow("ARM") << int(ARM) << 24
                             << QStringList{"Base Addr", "Flash Size",     "Empty word",   "SWD",
                                            "JTAG",      "Under reset",    "Sector erase", "Unlock",
                                            "CRC",       "Flash algorithm"}
                             << QStringList{"RISC_JTAG"};
        QTest::newRow("RISCV") << int(RISCV) << 18
                               << QStringList{"Base Addr", "Flash Size",  "Empty word",
                                              "RISC_JTAG", "Under reset", "Sector erase",
                                              "Unlock",    "CRC"}
                               << QStringList{"SWD", "JTAG"};
        QTest::newRow("PIC") << int(PIC) << 48 << picKeys + entryTypes
                             << QStringList{"Prog Boot Address", "SSM"};
        QTest::newRow("dsPIC") << int(dsPIC) << 48 << picKeys + entryTypes
                               << QStringList{"Prog Boot Address", "SSM"};
        QTest::newRow("PIC32") << int(PIC32) << 48
                               << picKeys
                        + QStringList{"Alternative Cfg. Words Addr.", "Prog Boot Address",
                                      "Prog Boot Size (Bytes)", "Without Executive", "SSM"}
                               << entryTypes + QStringList{"CRC", "Unlock"};
        QTest::newRow("AVR") << int(AVR) << 42
                             << QStringList{"Flash Start Address",
                                            "Flash Size",
                                            "EEPROM Start Address",
                                            "EEPROM Size (Bytes)",
                                            "Config. Words Address",
                                            "Config. Words Size (Bytes)",
                                            "Device ID Address",
                                            "Device Id Size (Bytes)",
                                            "Flash Memory Mask",
                                            "Configuration Word Unused Mask",
                                            "Configuration Word Default Mask",
                                            "Programming Protocol",
                                            "Showed Speeds",
                                            "Achieved Speeds",
                                            "12V Programming Entry"}
                             << QStringList{"Prog Boot Address", "CRC"};
    }

    void headerLines()
    {
        QFETCH(int, architecture);
        QFETCH(int, columns);
        QFETCH(QStringList, keysRead);
        QFETCH(QStringList, keysAbsent);

        QFile file(McuDatabase::tablePath(TargetArchitecture(architecture)));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // trimmed() takes off the line end, which would otherwise stay on the last key and keep it
        // from matching. split() keeps empty fields, so a stray comma shows up in the column
        // count. Quoted commas are not understood, so a key must not contain one.
        const QStringList header = QString::fromUtf8(file.readLine()).trimmed().split(',');

        QCOMPARE(header.size(), columns);
        // The first three columns are checked by position, the others by presence alone.
        QCOMPARE(header.mid(0, 3), QStringList({"Architecture", "Vendor", "Name"}));
        // A set drops duplicates: in a table of 48 columns, one repeated name would leave 47 and
        // fail here. Without this check a repeated key could hide behind a correct count.
        QCOMPARE(QSet<QString>(header.begin(), header.end()).size(), columns);
        for (const QString &key : keysRead)
            QVERIFY2(header.contains(key), qPrintable(key));
        // A key of another family would make an option or a memory area appear to exist for this
        // one, so its absence is part of the table's contract.
        for (const QString &key : keysAbsent)
            QVERIFY2(!header.contains(key), qPrintable(key));
    }

    void unknownArchitectureHasNoTable()
    {
        QCOMPARE(McuDatabase::tablePath(UNKNOWN_ARCHITECTURE), QString());
    }

    void picAndDsPicShareColumns()
    {
        QFile pic(McuDatabase::tablePath(PIC));
        QFile dsPic(McuDatabase::tablePath(dsPIC));
        // Both files must be open before the comparison. Two failed reads would each give an empty
        // line, and the test would pass without having compared anything.
        QVERIFY(pic.open(QIODevice::ReadOnly) && dsPic.open(QIODevice::ReadOnly));
        // The raw lines are compared, so the order of the columns and the line end must agree too.
        QCOMPARE(pic.readLine(), dsPic.readLine());
    }
};

QTEST_GUILESS_MAIN(TestMcuDatabase)
#include "tst_mcudatabase.moc"

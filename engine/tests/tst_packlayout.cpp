// A pack whose memories no part of its family can have is refused when it is loaded, with the
// field and its value named, before any size reaches an allocation; packs that fit load as before.

#include "mcuinfo.h"
#include "packlayout.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Sizes and addresses are judged twice over. The table-driven test hands JSON objects straight to
// PackLayout::problem and compares the text it returns; the load test writes a pack to disk and
// takes the longer way through McuInfo, so that the same text is seen to arrive in the load
// problem. Both build their packs with pack(), and a new limit or field needs just a new row.
class TestPackLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The values go in after the three fixed fields, so a value under one of those names would
    // replace it. Rows give just the fields they are about: a field that is absent is no problem,
    // as the accepted rows with a single field show.
    static QJsonObject pack(const QString &architecture, const QJsonObject &values)
    {
        QJsonObject information{{"Name", "LAYOUT1"}, {"Architecture", architecture},
                                {"Vendor", "Test"}};
        for (auto it = values.begin(); it != values.end(); ++it)
            information.insert(it.key(), it.value());
        return information;
    }

private slots:
    // Qt Test runs this once before the first test, so the pass phrase is set before the load test
    // writes its pack and reads it back.
    void initTestCase() { TestPacks::useTestPassPhrase(); }

    // Qt Test calls this before the test of the same name and runs that test once for each row.
    // The problem is matched as the start of the text found, so a row may leave off the tail once
    // the field, its value and the kind of refusal are given.
    void judgesEverySizeAndAddress_data()
    {
        QTest::addColumn<QJsonObject>("information");
        QTest::addColumn<QString>("problem"); // empty: the pack is used

        const QJsonObject arm{{"Base Addr", "08000000"}, {"Flash Size", "10000"}};
        // 0x10000 bytes from 0x08000000 end at 0x0800FFFF, well inside both the size limit and the
        // address space.
        QTest::newRow("ARM part that fits") << pack("ARM", arm) << QString();
        // The last byte lies at 0xFFFF0000 + 0xFFFF = 0xFFFFFFFF, which is still allowed. The end
        // one past it is 0x100000000, which would wrap to 0 in 32 bits, so the sum has to be made
        // in a wider type.
        QTest::newRow("ARM flash up to the last address")
                << pack("ARM", {{"Base Addr", "FFFF0000"}, {"Flash Size", "10000"}})
                << QString();
        // The values sit around the sign bit of a 32-bit int, where a size turns negative.
        // 0xF8000000 from 0x08000000 ends exactly at 0xFFFFFFFF, so the address check alone would
        // let it pass; the size limit must refuse it.
        for (const char *size : {"80000000", "F8000000", "FFFFFFFF", "7FFFFFFF"}) {
            QTest::addRow("ARM \"Flash Size\" %s", size)
                    << pack("ARM", {{"Base Addr", "08000000"}, {"Flash Size", size}})
                    << QStringLiteral("\"Flash Size\" 0x%1 is larger than any ARM memory can be "
                                      "(at most 0x20000000 bytes)")
                               .arg(QLatin1String(size));
        }
        // This RAM would also run past 4 GiB, yet the text expected is the one on size: the size
        // limit is judged before the range.
        QTest::newRow("ARM \"RAM Size\" 0xFFFFFFFF")
                << pack("ARM", {{"RAM Addr", "20000000"}, {"RAM Size", "FFFFFFFF"}})
                << "\"RAM Size\" 0xFFFFFFFF is larger than any ARM memory can be";
        // The size is far below the limit, but just 0x8000 bytes are left above 0xFFFF8000, and
        // the last byte would lie at 0x100007FFF. The message pads the size to eight digits.
        QTest::newRow("ARM flash past 4 GiB")
                << pack("ARM", {{"Base Addr", "FFFF8000"}, {"Flash Size", "10000"}})
                << "\"Flash Size\" 0x00010000 from \"Base Addr\" 0xFFFF8000 lies outside the "
                   "32-bit address space (0x0 to 0xFFFFFFFF)";
        // The address has to be kept whole until it is judged. Cut to 32 bits, 0x100000000 would
        // become 0, and 0x100 bytes from there would fit.
        QTest::newRow("ARM address of 33 bits")
                << pack("ARM", {{"Base Addr", "0x100000000"}, {"Flash Size", "100"}})
                << "\"Flash Size\" 0x00000100 from \"Base Addr\" 0x100000000 lies outside the "
                   "32-bit address space";
        // Addresses and sizes of a list are paired by position. The first pair, 0x8000 bytes at
        // 0x20000000, fits; the second would end at 0xFFFFFF00 + 0xFFF = 0x100000EFF, so a check
        // of the first entry alone would miss it.
        QTest::newRow("ARM second RAM of a list")
                << pack("ARM", {{"RAM Addr", QJsonArray{"20000000", "FFFFFF00"}},
                                {"RAM Size", QJsonArray{"8000", "1000"}}})
                << "\"RAM Size\" 0x00001000 from \"RAM Addr\" 0xFFFFFF00 lies outside";
        // From address 0 this size ends at 0xFFFFFFFE, inside the address space, which leaves the
        // size limit as the reason. The message carries the architecture as the pack spells it.
        QTest::newRow("RISC-V flash too large")
                << pack("RISCV", {{"Base Addr", "0"}, {"Flash Size", "FFFFFFFF"}})
                << "\"Flash Size\" 0xFFFFFFFF is larger than any RISCV memory can be";
        // 24 address bits reach 0x1000000 bytes, and the size is one byte more. The row pins the
        // edge of the limit, which is lower here than for ARM.
        QTest::newRow("AVR flash beyond 24-bit addresses")
                << pack("AVR", {{"Flash Physical Address", "800000"}, {"Flash Size", "1000001"}})
                << "\"Flash Size\" 0x01000001 is larger than any AVR memory can be (at most "
                   "0x01000000 bytes)";
        // This AVR field is decimal, so the message gives the number in decimal without a 0x
        // prefix, unlike the sizes above.
        QTest::newRow("AVR page size")
                << pack("AVR", {{"Write Buffer Size", "4294967295"}})
                << "\"Write Buffer Size\" 4294967295 is larger than any AVR memory can be";
        // The EEPROM takes 0xF00000 to 0xF000FF, the configuration words 0x300000 to 0x30000D and
        // the device ID 0x3FFFFE to 0x3FFFFF. The EEPROM starts above 0x400000, the limit in the
        // next row, which therefore has to bound a size and not an address.
        QTest::newRow("PIC18 memories where its HEX files put them")
                << pack("PIC", {{"Number of Bytes on Address", "1"},
                                {"EEPROM Start Address", "F00000"},
                                {"EEPROM Size (Bytes)", "100"},
                                {"Config. Words Address", "300000"},
                                {"Config. Words Size (Bytes)", "E"},
                                {"Device ID Address", "3FFFFE"},
                                {"Device Id Size (Bytes)", "2"}})
                << QString();
        // 22 bits reach 0x400000 bytes; the size is one more.
        QTest::newRow("PIC flash beyond a 22-bit table pointer")
                << pack("PIC", {{"Number of Bytes on Address", "1"},
                                {"Flash Start Address", "0"},
                                {"Flash Size", "400001"}})
                << "\"Flash Size\" 0x00400001 is larger than any PIC memory can be (at most "
                   "0x00400000 bytes)";
        // 0x20000 bytes at two an address take 0x10000 addresses, so the flash ends at 0xFFFFFF.
        // Counted at one byte an address it would run on to 0x100FFFF.
        QTest::newRow("dsPIC sizes count two bytes an address")
                << pack("dsPIC", {{"Number of Bytes on Address", "2"},
                                  {"Flash Start Address", "FF0000"},
                                  {"Flash Size", "20000"}})
                << QString();
        // An address that comes without a size is judged by itself, so the message has no "from"
        // part. 0x100000000 is the first value past the range.
        QTest::newRow("dsPIC executive outside 32 bits")
                << pack("dsPIC", {{"ICD Executive Address", "100000000"}})
                << "\"ICD Executive Address\" 0x100000000 lies outside the 32-bit address space";
        // The field is read as hexadecimal but reported in decimal, since it is a count: FFFFFFFF
        // comes back as 4294967295.
        QTest::newRow("PIC32 width of an address")
                << pack("PIC32", {{"Number of Bytes on Address", "FFFFFFFF"}})
                << "\"Number of Bytes on Address\" 4294967295 is more than a part's address holds";
        // 0x1FC00000 + 0x80000000 is 0x9FC00000, still a 32-bit address, so this too is a case for
        // the size limit and not the range.
        QTest::newRow("PIC32 boot flash too large")
                << pack("PIC32", {{"Number of Bytes on Address", "1"},
                                  {"Prog Boot Address", "1FC00000"},
                                  {"Prog Boot Size (Bytes)", "80000000"}})
                << "\"Prog Boot Size (Bytes)\" 0x80000000 is larger than any PIC32 memory can be";
        // A size, address or count that is no number of the field's kind once read as 0.
        for (const char *size : {"-1", "zz", "0", ""}) {
            // A text that does not parse and one that parses to 0 share one wording. The message
            // quotes the text as the pack has it, because there may be no number to print.
            QTest::addRow("ARM \"Flash Size\" \"%s\"", size)
                    << pack("ARM", {{"Base Addr", "08000000"}, {"Flash Size", size}})
                    << QStringLiteral("\"Flash Size\" \"%1\" is not a positive hexadecimal number")
                               .arg(QLatin1String(size));
        }
        // The wording lacks "positive" because 0 is a valid address; the RISC-V row above starts
        // its flash there.
        QTest::newRow("ARM \"Base Addr\" none")
                << pack("ARM", {{"Base Addr", "none"}, {"Flash Size", "10000"}})
                << "\"Base Addr\" \"none\" is not a hexadecimal number";
        // The message quotes the one entry that fails, not the whole list, so the good first
        // address does not appear in it.
        QTest::newRow("RISC-V second RAM address of a list")
                << pack("RISCV", {{"RAM Addr", QJsonArray{"80000000", "-1"}},
                                  {"RAM Size", QJsonArray{"4000", "1000"}}})
                << "\"RAM Addr\" \"-1\" is not a hexadecimal number";
        // 8A would be 138 in hexadecimal. The base belongs to the field, and a text in the wrong
        // base must be refused, not read as its leading 8.
        QTest::newRow("AVR page size in hexadecimal")
                << pack("AVR", {{"Write Buffer Size", "8A"}})
                << "\"Write Buffer Size\" \"8A\" is not a decimal number";
        QTest::newRow("PIC32 width of an address")
                << pack("PIC32", {{"Number of Bytes on Address", "four"}})
                << "\"Number of Bytes on Address\" \"four\" is not a hexadecimal number";
        // The sign must not be dropped or wrapped: -800 is neither 0x800 nor a large unsigned
        // address.
        QTest::newRow("dsPIC executive address")
                << pack("dsPIC", {{"ICD Executive Address", "-800"}})
                << "\"ICD Executive Address\" \"-800\" is not a hexadecimal number";
        // Every number of a pack is a text: one of another JSON kind is refused with the field
        // and its value, rather than read as no value.
        QTest::newRow("ARM \"Flash Size\" a JSON number")
                << pack("ARM", {{"Base Addr", "08000000"}, {"Flash Size", 65536}})
                << "\"Flash Size\" 65536 is a JSON number, not a text as the field takes";
        // QJsonValue() is null, which insert() keeps under the key; an undefined value would
        // remove the key. The row therefore tests a field that is present without a value, not one
        // that is absent.
        QTest::newRow("RISC-V \"Base Addr\" null")
                << pack("RISCV", {{"Base Addr", QJsonValue()}, {"Flash Size", "10000"}})
                << "\"Base Addr\" null is null, not a text as the field takes";
        QTest::newRow("PIC EEPROM size a JSON boolean")
                << pack("PIC", {{"EEPROM Size (Bytes)", true}})
                << "\"EEPROM Size (Bytes)\" true is a JSON boolean, not a text as the field takes";
        // A list of texts is accepted, as the RAM rows above show, but one entry of another kind
        // spoils it. The message prints the whole list as compact JSON.
        QTest::newRow("AVR RAM size list with a JSON number")
                << pack("AVR", {{"RAM Size", QJsonArray{"100", 5}}})
                << "\"RAM Size\" [\"100\",5] is a list that holds more than texts, not a text as "
                   "the field takes";
        QTest::newRow("dsPIC write buffer an object")
                << pack("dsPIC", {{"Write Buffer Size", QJsonObject{{"bytes", "64"}}}})
                << "\"Write Buffer Size\" {\"bytes\":\"64\"} is a JSON object, not a text as "
                   "the field takes";
        // The flash algorithm of an ARM or RISC-V part runs in its RAM: a RAM of 0 bytes, or a
        // RAM field that names none, is refused at the load rather than after the erase.
        for (const char *architecture : {"ARM", "RISCV"}) {
            QTest::addRow("%s \"RAM Size\" [\"0\"]", architecture)
                    << pack(architecture, {{"RAM Addr", QJsonArray{"20000000"}},
                                           {"RAM Size", QJsonArray{"0"}}})
                    << "\"RAM Size\" \"0\" is not a positive hexadecimal number";
            // An empty list has no entry that could fail the number check, so it needs a check and
            // a wording of its own. The size beside it is valid, which leaves the address as the
            // one fault.
            QTest::addRow("%s \"RAM Addr\" []", architecture)
                    << pack(architecture, {{"RAM Addr", QJsonArray{}}, {"RAM Size", "5000"}})
                    << "\"RAM Addr\" [] names no RAM, and the flash algorithm runs in RAM";
        }
        // An erased word is one 32-bit word on every family; one wider, or no number at all,
        // read as 0 and was found only by the verify after the part was erased and written.
        const QString fortyDigits(40, QLatin1Char('F'));
        // Forty hexadecimal digits are 160 bits, more than a 64-bit number holds, so the message
        // quotes the text and not a value.
        QTest::newRow("ARM \"Empty word\" of 40 digits")
                << pack("ARM", {{"Empty word", fortyDigits}})
                << "\"Empty word\" \"" + fortyDigits
                        + "\" is wider than the memory's word (at most 32 bits, 0xFFFFFFFF)";
        // Cut to its low 32 bits this would be 0xFFFFFFFF, a quite ordinary erased word, and the
        // mistake would go unseen. The width has to be judged before the value is narrowed.
        QTest::newRow("RISC-V \"Empty word\" of 33 bits")
                << pack("RISCV", {{"Empty word", "0x1FFFFFFFF"}})
                << "\"Empty word\" \"0x1FFFFFFFF\" is wider than the memory's word";
        QTest::newRow("ARM \"Empty word\" zz")
                << pack("ARM", {{"Empty word", "zz"}})
                << "\"Empty word\" \"zz\" is not a hexadecimal number";
        // The number equals 0xFFFFFFFF and a double holds it exactly, yet it is refused for its
        // kind. It is printed without a fraction.
        QTest::newRow("ARM \"Empty word\" a JSON number")
                << pack("ARM", {{"Empty word", 4294967295.0}})
                << "\"Empty word\" 4294967295 is a JSON number, not a text as the field takes";
        // Width goes by value, not by the count of digits: sixteen digits, but the upper eight are
        // zeros.
        QTest::newRow("ARM \"Empty word\" with leading zeros")
                << pack("ARM", {{"Empty word", "0x00000000FFFFFFFF"}}) << QString();
        // 0x3FFF3FFF3FFF needs 46 bits. The row after it holds the other side of the edge:
        // 0x3FFF3FFF needs 30 and passes.
        QTest::newRow("PIC \"Flash Memory Mask\" of three words")
                << pack("PIC", {{"Flash Memory Mask", "3FFF3FFF3FFF"}})
                << "\"Flash Memory Mask\" \"3FFF3FFF3FFF\" is wider than the memory's word";
        QTest::newRow("PIC \"Flash Memory Mask\" across 32 bits")
                << pack("PIC", {{"Flash Memory Mask", "3FFF3FFF"}}) << QString();
        // The width rule covers the EEPROM mask as well as the flash mask, and the rows that
        // follow repeat it for other families.
        QTest::newRow("dsPIC \"EEPROM Memory Mask\" of 40 digits")
                << pack("dsPIC", {{"EEPROM Memory Mask", fortyDigits}})
                << "\"EEPROM Memory Mask\" \"" + fortyDigits + "\" is wider than the memory's word";
        QTest::newRow("PIC32 \"Flash Memory Mask\" of 40 digits")
                << pack("PIC32", {{"Flash Memory Mask", fortyDigits}})
                << "\"Flash Memory Mask\" \"" + fortyDigits + "\" is wider than the memory's word";
        QTest::newRow("AVR \"Flash Memory Mask\" of 40 digits")
                << pack("AVR", {{"Flash Memory Mask", fortyDigits}})
                << "\"Flash Memory Mask\" \"" + fortyDigits + "\" is wider than the memory's word";
        // ARM and RISC-V packs are refused for the same size, because their flash algorithm needs
        // the RAM; here it is accepted.
        QTest::newRow("PIC RAM of 0 bytes") << pack("PIC", {{"RAM Size", "0"}}) << QString();
        // A memory of 0 bytes is one the part does not have; a row size of 0 fails the erase
        // that needs it.
        QTest::newRow("PIC without EEPROM, row size 0")
                << pack("PIC", {{"Number of Bytes on Address", "1"},
                                {"Flash Start Address", "0"},
                                {"Flash Size", "4000"},
                                {"EEPROM Start Address", "F00000"},
                                {"EEPROM Size (Bytes)", "0"},
                                {"Erase Row Size", "0"}})
                << QString();
    }

    void judgesEverySizeAndAddress()
    {
        QFETCH(QJsonObject, information);
        QFETCH(QString, problem);

        const QString found = PackLayout::problem(information);
        // Each string starts with the empty text, so startsWith() would pass any refusal in a row
        // that expects none. Those rows need the full comparison.
        if (problem.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.startsWith(problem), qPrintable(found));
    }

    // The refusal happens where the pack is loaded: the MCU is unsupported (status 63 at the
    // engine's boundary), the defaults take its place, and the load problem names the pack.
    void packThatFailsIsRefusedOnLoad_data()
    {
        // The column holds a QJsonValue and not a QString, so that a row can put a real JSON
        // number into the pack file.
        QTest::addColumn<QJsonValue>("flashSize");
        QTest::addColumn<QString>("problem");
        QTest::newRow("too large") << QJsonValue("80000000")
                                   << "\"Flash Size\" 0x80000000 is larger than any ARM memory "
                                      "can be (at most 0x20000000 bytes)";
        QTest::newRow("a JSON number")
                << QJsonValue(65536)
                << "\"Flash Size\" 65536 is a JSON number, not a text as the field takes";
    }
    void packThatFailsIsRefusedOnLoad()
    {
        QFETCH(QJsonValue, flashSize);
        QFETCH(QString, problem);
        // Both rows use the same path in the one temporary directory, so the second row's pack
        // goes where the first row's was.
        const QString packs = m_dir.filePath(QStringLiteral("packs"));
        QVERIFY(TestPacks::writePack(packs + QStringLiteral("/LAYOUT1.json"),
                                     pack("ARM", {{"Base Addr", "08000000"},
                                                  {"Flash Size", flashSize}})));
        McuInfo info(packs);
        // The message has to be announced before the load that logs it. Qt Test also fails the
        // test if it never comes, so this line checks the warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be used: \"Flash Size\""));
        info.loadMcuInfo(QStringLiteral("LAYOUT1"));
        // Found but unsupported is what tells a refused pack from one that is missing.
        QVERIFY(info.isPackFound());
        QVERIFY(!info.isMcuSupported());
        // Here the whole text is compared, with the path of the pack, so nothing may follow the
        // problem.
        QCOMPARE(McuInfo::getLoadProblem(),
                 QStringLiteral("the MCU pack %1/LAYOUT1.json cannot be used: ").arg(packs)
                         + problem);
    }
};

QTEST_GUILESS_MAIN(TestPackLayout)
#include "tst_packlayout.moc"

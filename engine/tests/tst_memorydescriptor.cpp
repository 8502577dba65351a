/*
 * Checks how MemoryDescriptor turns the information of the current MCU into memory sections, masks
 * and address arithmetic. The descriptor's constructor takes no argument: it reads whatever was
 * loaded last, so each test first calls load(), or loadMcuInfo() in one case, and builds its map
 * afterwards. That current information is shared by all tests, while a map already built keeps its
 * own sections. Most expectations are short texts made by describe(), which let a row state a
 * whole map in one line.
 */
#include "memorydescriptor.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "NAME@start+size" per section (hexadecimal), with "/s" for a separate section.
QString describe(const QList<const MemorySection *> &sections)
{
    QStringList parts;
    for (const MemorySection *s : sections) {
        // Numbers come out as lower-case hexadecimal without a prefix, so the expected texts need
        // "f00000" even where the JSON has "F00000".
        parts << QStringLiteral("%1@%2+%3%4")
                         .arg(s->getName())
                         .arg(s->getStartAddress(), 0, 16)
                         .arg(s->getSize(), 0, 16)
                         .arg(s->isSeparate() ? QStringLiteral("/s") : QString());
    }
    return parts.join(QLatin1Char(' '));
}

// The pointers lead to sections owned by the map, so the map must outlive the list.
QList<const MemorySection *> inTypeOrder(const MemoryDescriptor &map)
{
    QList<const MemorySection *> sections;
    for (MemoryTypes type : map.getSectors())
        sections << map.getSector(type);
    return sections;
}

// Text that does not parse gives an empty object and no error; a typo in a row then shows only as
// wrong values in the map.
QJsonObject fromJson(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// The "j" delimiter is needed because keys such as "EEPROM Size (Bytes)" contain a bracket
// followed by a quote, which would end a plain raw string. The outer braces are left to the row
// that uses the text, so that it can put its architecture in front.
const QByteArray kPicSections = R"j("Flash Start Address":"0","Flash Size":"10000",)j"
                                R"j("EEPROM Start Address":"F00000","EEPROM Size (Bytes)":"100",)j"
                                R"j("Prog Boot Address":"1000","Prog Boot Size (Bytes)":"100",)j"
                                R"j("Config. Words Address":"300000",)j"
                                R"j("Config. Words Size (Bytes)":"E",)j"
                                R"j("ICD Jump Address":"0","ICD Jump Size":"4",)j"
                                R"j("ICD Executive Address":"FD00",)j"
                                R"j("Device ID Address":"3FFFFE","Device Id Size (Bytes)":"2",)j"
                                R"j("User ID Address":"200000","User Id Size (Bytes)":"8",)j"
                                R"j("Flash Memory Mask":"FFFF","EEPROM Memory Mask":"FF")j";

} // namespace

class TestMemoryDescriptor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Makes the given information current under a fixed name, which replaces any "Name" the caller
    // set. It stands outside the slots, so Qt Test does not run it as a test. A failed QVERIFY
    // marks the running test as failed but returns from load() only; the caller's next lines still
    // run.
    void load(const QJsonObject &information)
    {
        QJsonObject named = information;
        named.insert(QStringLiteral("Name"), QStringLiteral("TESTMCU"));
        QVERIFY(TestPacks::loadInformation(m_dir.path(), named));
    }

private slots:
    // Qt Test runs this once before the first test, so the pass phrase and the directory are ready
    // before any load().
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(m_dir.isValid());
        // Absent keys are expected in these maps; their warnings are not what is tested here.
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
    }

    // All numbers in the JSON texts are hexadecimal, with or without "0x". "sections" lists the
    // map in type order and "sorted" by start address; sections with the same start stay in type
    // order, as CODE and DBG JUMP at 0 do in the PIC row.
    void mapOfEachFamily_data()
    {
        QTest::addColumn<QByteArray>("information");
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("emptyWord");
        QTest::addColumn<uint>("eepromEmptyWord");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<QString>("sorted");

        // The EEPROM keys and the width of 4 are there to be ignored: the row expects no DATA
        // section and one byte per address.
        QTest::newRow("ARM: CODE only")
                << QByteArray(R"j({"Architecture":"ARM","Base Addr":"08000000",)j"
                              R"j("Flash Size":"100000","Empty word":"FFFFFFFF",)j"
                              R"j("EEPROM Start Address":"1000","EEPROM Size (Bytes)":"100",)j"
                              R"j("Number of Bytes on Address":"4"})j")
                << 1u << 0xFFFFFFFFu << 0xFFFFFFFFu << "CODE@8000000+100000"
                << "CODE@8000000+100000";
        // An empty word given as "0" has to be taken as 0 and not mistaken for an absent key.
        QTest::newRow("RISCV with 0x texts")
                << QByteArray(R"j({"Architecture":"RISCV","Base Addr":"0x08000000",)j"
                              R"j("Flash Size":"0x20000","Empty word":"0"})j")
                << 1u << 0u << 0xFFFFFFFFu << "CODE@8000000+20000"
                << "CODE@8000000+20000";
        // The width is 1 without a key for it. The EEPROM mask of 0 does not reach the EEPROM
        // empty word, which stays all ones, and the debug executive address makes no section in
        // this family.
        QTest::newRow("AVR") << QByteArray(
                R"j({"Architecture":"AVR","Flash Start Address":"0",)j"
                R"j("Flash Size":"8000","EEPROM Start Address":"810000",)j"
                R"j("EEPROM Size (Bytes)":"400","Config. Words Address":"820000",)j"
                R"j("Config. Words Size (Bytes)":"3","Device ID Address":"830000",)j"
                R"j("Device Id Size (Bytes)":"3","Flash Memory Mask":"FFFF",)j"
                R"j("EEPROM Memory Mask":"0","ICD Executive Address":"100"})j")
                             << 1u << 0xFFFFu << 0xFFFFFFFFu
                             << "CODE@0+8000 DATA@810000+400 CONFIG@820000+3 DEVICE ID@830000+3/s"
                             << "CODE@0+8000 DATA@810000+400 CONFIG@820000+3 DEVICE ID@830000+3/s";
        // The shared keys include a boot flash, yet a PIC map gets no PROG_BOOT. DBG EXEC has an
        // address key but no size key; its size is 0x500 here and in the other rows that have it.
        QTest::newRow("PIC: no boot flash")
                << (R"j({"Architecture":"PIC","Number of Bytes on Address":"1",)j" + kPicSections
                    + "}")
                << 1u << 0xFFFFu << 0xFFu
                << "CODE@0+10000 DATA@f00000+100 CONFIG@300000+e DBG JUMP@0+4/s "
                   "DBG EXEC@fd00+500/s DEVICE ID@3ffffe+2/s USER ID@200000+8"
                << "CODE@0+10000 DBG JUMP@0+4/s DBG EXEC@fd00+500/s USER ID@200000+8 "
                   "CONFIG@300000+e DEVICE ID@3ffffe+2/s DATA@f00000+100";
        // CONFIG lies within the boot flash: 0x1FC02FF0 + 0x10 is 0x1FC03000, exactly where
        // PROG_BOOT ends. Both masks are absent, and both empty words read 0 instead of the all
        // ones of the ARM row.
        QTest::newRow("PIC32: boot flash joined, CONFIG separate")
                << QByteArray(R"j({"Architecture":"PIC32","Number of Bytes on Address":"1",)j"
                              R"j("Flash Start Address":"1D000000","Flash Size":"80000",)j"
                              R"j("Prog Boot Address":"1FC00000","Prog Boot Size (Bytes)":"3000",)j"
                              R"j("Config. Words Address":"1FC02FF0",)j"
                              R"j("Config. Words Size (Bytes)":"10",)j"
                              R"j("ICD Executive Address":"1FC00000"})j")
                << 1u << 0u << 0u
                << "CODE@1d000000+80000 PROG_BOOT@1fc00000+3000 CONFIG@1fc02ff0+10/s "
                   "DBG EXEC@1fc00000+500/s"
                << "CODE@1d000000+80000 PROG_BOOT@1fc00000+3000 DBG EXEC@1fc00000+500/s "
                   "CONFIG@1fc02ff0+10/s";
        // No debug executive address is given, and the section is still there, starting at 0.
        QTest::newRow("dsPIC: boot flash separate, two bytes per address")
                << QByteArray(R"j({"Architecture":"dsPIC","Number of Bytes on Address":"2",)j"
                              R"j("Flash Start Address":"0","Flash Size":"2AC00",)j"
                              R"j("Prog Boot Address":"800000","Prog Boot Size (Bytes)":"1000",)j"
                              R"j("Config. Words Address":"F80000",)j"
                              R"j("Config. Words Size (Bytes)":"18",)j"
                              R"j("Flash Memory Mask":"FFFFFF"})j")
                << 2u << 0xFFFFFFu << 0u
                << "CODE@0+2ac00 PROG_BOOT@800000+1000/s CONFIG@f80000+18 DBG EXEC@0+500/s"
                << "CODE@0+2ac00 DBG EXEC@0+500/s PROG_BOOT@800000+1000/s CONFIG@f80000+18";
        QTest::newRow("PIC without a width reads one byte per address")
                << QByteArray(R"j({"Architecture":"PIC","ICD Executive Address":"1F00"})j") << 1u
                << 0u << 0u << "DBG EXEC@1f00+500/s"
                << "DBG EXEC@1f00+500/s";
        // No section is made although a flash size is given; the width of 4 and the all-ones words
        // are what a map holds without a known family.
        QTest::newRow("unknown architecture")
                << QByteArray(R"j({"Architecture":"8051","Base Addr":"0","Flash Size":"1000"})j")
                << 4u << 0xFFFFFFFFu << 0xFFFFFFFFu << QString() << QString();
    }

    void mapOfEachFamily()
    {
        QFETCH(QByteArray, information);
        QFETCH(uint, width);
        QFETCH(uint, emptyWord);
        QFETCH(uint, eepromEmptyWord);
        QFETCH(QString, sections);
        QFETCH(QString, sorted);

        load(fromJson(information));
        const MemoryDescriptor map;

        QCOMPARE(map.getMemoryWordWidth(), width);
        QCOMPARE(map.getEmptyWord(), emptyWord);
        QCOMPARE(map.getEmptyWordEeprom(), eepromEmptyWord);
        QCOMPARE(describe(inTypeOrder(map)), sections);
        QCOMPARE(describe(map.getSortedSectors()), sorted);
        // Runs no pass for the unknown architecture, whose map is empty; the empty section texts
        // above cover that row.
        for (MemoryTypes type : map.getSectors()) {
            const MemorySection *section = map.getSector(type);
            QCOMPARE(section->getType(), type);
            QCOMPARE(section->getBytesPerAddress(), width);
            // Addresses count memory words and offsets count bytes: the dsPIC boot flash at
            // address 0x800000 with width 2 starts at byte 0x1000000.
            QCOMPARE(section->getStartByteOffset(), section->getStartAddress() * width);
            QCOMPARE(map.getSectorNames().value(type), section->getName());
            QVERIFY(map.contains(type));
        }
    }

    void mapOfDefaultsHasOnlyDebugExecutive()
    {
        // Nothing creates this path, so loading falls back to the defaults for the name, which
        // carry no section addresses or sizes. The object is not handed to the map; loading alone
        // makes its information current.
        McuInfo info(m_dir.filePath(QStringLiteral("absent")));
        info.loadMcuInfo(QStringLiteral("PIC16F877A"));
        QVERIFY(!info.isMcuSupported());

        const MemoryDescriptor map;
        QCOMPARE(map.getSectors(), QList<MemoryTypes>{DBG_EXEC});
        QCOMPARE(map.getMemoryWordWidth(), 1u);
        QCOMPARE(map.getSector(DBG_EXEC)->getSize(), 1280u);
        // The section starts at 0 with one byte per address, so its 1280 bytes end at address
        // 1279.
        QVERIFY(map.isAddressInSector(DBG_EXEC, 1279));
        QVERIFY(!map.isAddressInSector(DBG_EXEC, 1280));
        QVERIFY(!map.contains(CODE));
        // Asking for a section the map lacks gives a null pointer, so callers have to test for it
        // or ask contains() first.
        QCOMPARE(map.getSector(CODE), nullptr);
    }

    void configurationMasks_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QByteArray>("unused");
        QTest::addColumn<QByteArray>("defaults");

        // Each mask word keeps only its low byte: 0x3FFF and 0xFF both become ff, and the default
        // 0x100 becomes 00.
        QTest::newRow("one byte per address")
                << "1" << QByteArray::fromHex("ffff") << QByteArray::fromHex("00");
        // Each mask word becomes two bytes: 0x3FFF gives ff 3f, 0xFF gives ff 00, and the default
        // 0x100 gives 00 01.
        QTest::newRow("two bytes, low first")
                << "2" << QByteArray::fromHex("ff3fff00") << QByteArray::fromHex("0001");
        QTest::newRow("three bytes: none") << "3" << QByteArray() << QByteArray();
    }

    void configurationMasks()
    {
        QFETCH(QString, width);
        QFETCH(QByteArray, unused);
        QFETCH(QByteArray, defaults);

        // One mask is an array and the other a plain string, so both forms get read; the "0x"
        // prefix is optional inside the array too.
        load(QJsonObject{{"Architecture", "PIC"},
                         {"Number of Bytes on Address", width},
                         {"Flash Size", "100"},
                         {"Configuration Word Unused Mask", QJsonArray{"3FFF", "0xFF"}},
                         {"Configuration Word Default Mask", "100"}});
        // Each call accounts for one message, and a message that never comes fails the test. Three
        // are expected, as many as there are mask words: two unused and one default. They must be
        // announced before the map is built, since its constructor reports them.
        if (unused.isEmpty()) {
            for (int i = 0; i < 3; ++i)
                QTest::ignoreMessage(QtCriticalMsg, "Memory width size NOT valid");
        }
        const MemoryDescriptor map;
        QCOMPARE(map.getConfigMaskUnused(), unused);
        QCOMPARE(map.getConfigMaskEmpty(), defaults);
    }

    void alternativeConfigurationAddressOfPic32()
    {
        load(QJsonObject{{"Architecture", "PIC32"},
                         {"Number of Bytes on Address", "1"},
                         {"Alternative Cfg. Words Addr.", "1FC0FFC0"}});
        QCOMPARE(MemoryDescriptor().getAltCfgWordsAddress(), 0x1FC0FFC0u);

        // The key is present again, but outside PIC32 it must have no effect.
        load(QJsonObject{{"Architecture", "ARM"}, {"Alternative Cfg. Words Addr.", "1FC0FFC0"}});
        QCOMPARE(MemoryDescriptor().getAltCfgWordsAddress(), 0u);
    }

    // CODE from address 0x100, two bytes per address, 0x200 bytes: addresses 0x100 to 0x1FF, byte
    // offsets 0x200 to 0x3FF.
    void addressInSector_data()
    {
        QTest::addColumn<uint>("address");
        QTest::addColumn<bool>("inside");

        QTest::newRow("before") << 0xFFu << false;
        QTest::newRow("start") << 0x100u << true;
        QTest::newRow("last address") << 0x1FFu << true;
        // The first address outside: 0x100 + 0x200 / 2. Adding the size in bytes straight to the
        // start would wrongly take in everything up to 0x2FF.
        QTest::newRow("start + size / width") << 0x200u << false;
        QTest::newRow("byte end, not an address end") << 0x300u << false;
    }

    void addressInSector()
    {
        QFETCH(uint, address);
        QFETCH(bool, inside);
        load(QJsonObject{{"Architecture", "dsPIC"},
                         {"Number of Bytes on Address", "2"},
                         {"Flash Start Address", "100"},
                         {"Flash Size", "200"}});
        const MemoryDescriptor map;
        QCOMPARE(map.isAddressInSector(CODE, address), inside);
        QVERIFY(!map.isAddressInSector(DATA, address));
    }

    // Uses the same section as addressInSector(). The request is given in bytes; of the result,
    // the start is an address and the size is in bytes. An empty result has start 0 as well as
    // size 0.
    void sectionToRead_data()
    {
        QTest::addColumn<uint>("byteOffset");
        QTest::addColumn<uint>("length");
        QTest::addColumn<uint>("start");
        QTest::addColumn<uint>("size");

        // Byte 0x210 with two bytes per address is address 0x108.
        QTest::newRow("inside") << 0x210u << 0x10u << 0x108u << 0x10u;
        // The request covers bytes 0x1F0 to 0x20F; the 0x10 bytes before 0x200 are cut off, and
        // the start moves up to the section's own.
        QTest::newRow("over the start") << 0x1F0u << 0x20u << 0x100u << 0x10u;
        // Byte 0x3F0 is address 0x1F8, and only 0x10 bytes remain before the section ends at byte
        // 0x400.
        QTest::newRow("over the end") << 0x3F0u << 0x100u << 0x1F8u << 0x10u;
        QTest::newRow("over the whole") << 0x0u << 0x1000u << 0x100u << 0x200u;
        QTest::newRow("length 0") << 0x200u << 0x0u << 0x0u << 0x0u;
        QTest::newRow("after") << 0x400u << 0x4u << 0x0u << 0x0u;
        QTest::newRow("before") << 0x0u << 0x200u << 0x0u << 0x0u;
        // In 32 bits the end of this request, 0xFFFFFFF0 + 0x300, would wrap to 0x2F0, which lies
        // inside the section and could pass for an overlap.
        QTest::newRow("past 4 GiB does not wrap") << 0xFFFFFFF0u << 0x300u << 0x0u << 0x0u;
    }

    void sectionToRead()
    {
        QFETCH(uint, byteOffset);
        QFETCH(uint, length);
        QFETCH(uint, start);
        QFETCH(uint, size);
        load(QJsonObject{{"Architecture", "dsPIC"},
                         {"Number of Bytes on Address", "2"},
                         {"Flash Start Address", "100"},
                         {"Flash Size", "200"}});
        // The descriptor is a temporary that is gone after this line, so the part has to be a
        // value of its own.
        const MemorySection part = MemoryDescriptor().getSectionToRead(CODE, byteOffset, length);
        QCOMPARE(part.getStartAddress(), start);
        QCOMPARE(part.getSize(), size);
        QCOMPARE(part.getType(), CODE);
    }

    void copiesOwnTheirSections()
    {
        load(QJsonObject{{"Architecture", "ARM"}, {"Base Addr", "0"}, {"Flash Size", "400"}});
        auto original = std::make_unique<MemoryDescriptor>();
        const MemoryDescriptor copy(*original);
        MemoryDescriptor assignedMap;
        const MemoryDescriptor &assigned = assignedMap;
        // Changes the current information before the assignment: a map that read it again instead
        // of copying would show a size of 0x80, not 0x400.
        load(QJsonObject{{"Architecture", "AVR"}, {"Flash Size", "80"}});
        assignedMap = *original;
        // Destroys the source before the checks, so sections merely shared with it would be gone
        // by then.
        original.reset();

        for (const MemoryDescriptor *map : {&copy, &assigned}) {
            QCOMPARE(describe(map->getSortedSectors()), QStringLiteral("CODE@0+400"));
            QCOMPARE(map->getSector(CODE)->getSize(), 0x400u);
        }
        // Equal content is not enough: each map must hold section objects of its own.
        QVERIFY(copy.getSector(CODE) != assigned.getSector(CODE));
    }
};

QTEST_GUILESS_MAIN(TestMemoryDescriptor)
#include "tst_memorydescriptor.moc"

// The memory regions of each target family, built from MCU information, and gdb's memory-map
// document made from them: parsed, each element checked, and no two elements overlapping.

#include "target/creatememoryregions.h"
#include "fakeengine.h"
#include "target/memoryaccess.h"

#include <QJsonValue>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>

namespace {

// MCU information from a row is scripted into a fake engine, a MemoryAccess turns it into the
// memory-map document, and that is parsed back into Element values, which are compared as text in
// document order. A second pass over the same elements, sorted by address, checks the rules every
// document has to keep: no empty element, a block size for flash and no overlap. regionTypeOf()
// takes another path and queries the regions directly, where overlapping regions are allowed and
// the later one decides. In both paths the engine is scripted before anything is built from it.
QVariantMap region(const char *type, const char *start, const char *length)
{
    return {{"type", type}, {"start", start}, {"length", length}};
}

// The architecture is an int because that is the type of the test's column. Values go through
// QJsonValue, so a QVariantList arrives as a JSON array and a string stays a string. An empty map
// sets nothing but the architecture, as in the PIC row.
void script(FakeEngine &engine, int architecture, const QVariantMap &information)
{
    engine.setArchitecture(TargetArchitecture(architecture));
    for (auto it = information.cbegin(); it != information.cend(); ++it)
        engine.setMcuInfoValue(it.key(), QJsonValue::fromVariant(it.value()));
}

// One memory element as the document states it, before any interpretation of its type.
struct Element
{
    QString type;
    // 64 bits wide, because the PIC32 rows have addresses such as 0xffffffff9d000000.
    qulonglong start = 0;
    qulonglong length = 0;
    // Kept as the document's text, so a comparison also covers how the number is written.
    QString blocksize; // empty: none
};

// The memory elements of a memory-map document; fails the test when it does not parse.
QList<Element> parseMemoryMap(const QByteArray &document, QString *error)
{
    QList<Element> elements;
    QXmlStreamReader xml(document);
    bool sawRoot = false;
    // atEnd() also turns true after a parse error, so a malformed document ends the loop and is
    // reported below.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isDTD() && !xml.text().contains(QLatin1String("gdb-memory-map.dtd")))
            *error = QStringLiteral("unexpected document type");
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("memory-map")) {
            sawRoot = true;
        } else if (xml.name() == QLatin1String("memory")) {
            Element element;
            element.type = xml.attributes().value(QLatin1String("type")).toString();
            // Base 0 reads the number by its prefix. Missing or unreadable text gives 0, which
            // document() rejects for a length.
            element.start = xml.attributes().value(QLatin1String("start")).toULongLong(nullptr, 0);
            element.length
                    = xml.attributes().value(QLatin1String("length")).toULongLong(nullptr, 0);
            elements << element;
        } else if (xml.name() == QLatin1String("property")
                   && xml.attributes().value(QLatin1String("name")) == QLatin1String("blocksize")) {
            // A property is nested in its memory element, so it belongs to the element appended
            // last; last() needs that element to exist already.
            elements.last().blocksize = xml.readElementText();
        }
    }
    // `error` is written when something is wrong and otherwise left alone, so the caller passes in
    // an empty string. A parse error replaces an earlier message.
    if (xml.hasError())
        *error = xml.errorString();
    else if (!sawRoot)
        *error = QStringLiteral("no memory-map element");
    return elements;
}

// Writes the row format: flash at 0x8000000 of 0x20000 bytes with block size "0x800" gives "flash
// 0x8000000 0x20000 0x800". Without a block size the last field is left out, so a block size on a
// RAM element would fail the comparison.
QString describe(const Element &element)
{
    QString text = QStringLiteral("%1 0x%2 0x%3")
                           .arg(element.type)
                           .arg(element.start, 0, 16)
                           .arg(element.length, 0, 16);
    if (!element.blocksize.isEmpty())
        text += QLatin1Char(' ') + element.blocksize;
    return text;
}

// The peripheral and system windows are listed as type ram, after the part's own memory. They are
// expected in the ARM rows without a "Memory map" array; the RISC-V row has the first one alone.
const QString kPeripheral = QStringLiteral("ram 0x40000000 0x1fffffff");
const QString kSystem = QStringLiteral("ram 0xe0000000 0x100000");

} // namespace

class TestMemoryMap : public QObject
{
    Q_OBJECT

private slots:
    void document_data();
    void document();
    void regionTypeOf_data();
    void regionTypeOf();
};

void TestMemoryMap::document_data()
{
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QVariantMap>("information");
    // "type start length [blocksize]" in document order.
    QTest::addColumn<QStringList>("elements");

    // The numbers are hex digits without a prefix: a RAM Size of "5000" is 0x5000 bytes. The ST
    // rows below copy this map and change single entries.
    const QVariantMap st{{"Vendor", "STMicroelectronics"},
                         {"Flash Size", "10000"},
                         {"RAM Addr", "20000000"},
                         {"RAM Size", "5000"}};

    // Addresses and lengths are accepted with and without 0x. The first sector entry, "800[32]",
    // gives the flash its block size of 0x800. With a "Memory map" array no peripheral or system
    // window is added.
    QTest::newRow("Memory map array, unknown type as ram")
            << int(ARM)
            << QVariantMap{{"Memory map",
                            QVariantList{region("flash", "0x08000000", "0x20000"),
                                         region("ram", "20000000", "8000"),
                                         region("scratch", "0x30000000", "0x100")}},
                           {"Sectors", QVariantList{"800[32]", "4000[4]"}}}
            << QStringList{"flash 0x8000000 0x20000 0x800", "ram 0x20000000 0x8000",
                           "ram 0x30000000 0x100"};
    // Flash [0x1000, 0x2000) stays whole and splits the RAM [0, 0x3000) in two. The peripheral
    // region [0x2800, 0x3800) then loses what the RAM already covers and keeps 0x800 bytes from
    // 0x3000. Without sectors the block size is 0x400.
    QTest::newRow("Memory map overlaps clipped, flash first")
            << int(ARM)
            << QVariantMap{{"Memory map",
                            QVariantList{region("ram", "0", "0x3000"),
                                         region("flash", "0x1000", "0x1000"),
                                         region("peripheral", "0x2800", "0x1000")}}}
            << QStringList{"flash 0x1000 0x1000 0x400", "ram 0x0 0x1000", "ram 0x2000 0x1000",
                           "ram 0x3000 0x800"};

    QVariantMap stAtZero = st;
    stAtZero.insert("Base Addr", "0");
    QTest::newRow("ST without Version, Base Addr 0: one flash element")
            << int(ARM) << stAtZero
            << QStringList{"flash 0x0 0x10000 0x400", "ram 0x20000000 0x5000", kPeripheral,
                           kSystem};
    QVariantMap stBoot = st;
    stBoot.insert("Base Addr", "8000000");
    stBoot.insert("Sectors", QVariantList{"800[32]"});
    // What lies at 0 depends on the part's boot pins, and the flash is programmed at its own
    // address: the map offers the flash there only.
    QTest::newRow("ST without Version: the flash at its own address")
            << int(ARM) << stBoot
            << QStringList{"flash 0x8000000 0x10000 0x800", "ram 0x20000000 0x5000", kPeripheral,
                           kSystem};
    // With "Sectors" removed, the block size falls back from 0x800 to 0x400; the other elements
    // are those of the row above.
    QVariantMap stVersion = stBoot;
    stVersion.insert("Version", "2");
    stVersion.remove("Sectors");
    QTest::newRow("ST with Version: the flash only")
            << int(ARM) << stVersion
            << QStringList{"flash 0x8000000 0x10000 0x400", "ram 0x20000000 0x5000", kPeripheral,
                           kSystem};
    // The second address has no size, so it yields no element. Blanks around the size are ignored.
    QTest::newRow("RAM Addr with two entries and one size")
            << int(ARM)
            << QVariantMap{{"Vendor", "Other"},
                           {"Base Addr", "10000000"},
                           {"Flash Size", "4000"},
                           {"RAM Addr", "20000000; 20010000"},
                           {"RAM Size", " 5000 "}}
            << QStringList{"flash 0x10000000 0x4000 0x400", "ram 0x20000000 0x5000", kPeripheral,
                           kSystem};
    // Addresses and sizes are paired by position: 20010000 goes with 1000.
    QTest::newRow("RAM Addr and RAM Size as arrays")
            << int(ARM)
            << QVariantMap{{"Vendor", "Other"},
                           {"Base Addr", "10000000"},
                           {"Flash Size", "4000"},
                           {"RAM Addr", QVariantList{"20000000", "20010000"}},
                           {"RAM Size", QVariantList{"5000", "1000"}}}
            << QStringList{"flash 0x10000000 0x4000 0x400", "ram 0x20000000 0x5000",
                           "ram 0x20010000 0x1000", kPeripheral, kSystem};
    // A string joined by ';' works like an array, and again the first entry sets the block size.
    QTest::newRow("RISC-V: sectors joined by ';', no system space")
            << int(RISCV)
            << QVariantMap{{"Base Addr", "8000000"},
                           {"Flash Size", "20000"},
                           {"RAM Addr", "20000000"},
                           {"RAM Size", "8000"},
                           {"Sectors", "800[32];400[8]"}}
            << QStringList{"flash 0x8000000 0x20000 0x800", "ram 0x20000000 0x8000", kPeripheral};
    // Nothing is scripted besides the architecture, so both elements are fixed for this family.
    QTest::newRow("PIC") << int(PIC) << QVariantMap{}
                         << QStringList{"flash 0x10000000 0xfffffff 0x400", "ram 0x0 0xfffffff"};
    // One physical range appears at several addresses: boot flash at 0x1FC00000 is listed at
    // 0x9FC00000 and 0xBFC00000, and RAM at 0 is repeated at 0x80000000 and 0xA0000000. Addresses
    // with bit 31 set are sign-extended to 64 bits, hence the leading ffffffff.
    QTest::newRow("PIC32") << int(PIC32)
                           << QVariantMap{{"RAM Start Address", "0"},
                                          {"RAM Size", "8000"},
                                          {"Prog Boot Address", "1FC00000"},
                                          {"Prog Boot Size (Bytes)", "C00"}}
                           << QStringList{"flash 0x10000000 0xfffffff 0x400",
                                          "flash 0xffffffff9d000000 0xffffff 0x400",
                                          "flash 0xffffffffbd000000 0xffffff 0x400",
                                          "flash 0xffffffff9fc00000 0xc00 0x400",
                                          "flash 0xffffffffbfc00000 0xc00 0x400",
                                          "ram 0x0 0x8000",
                                          "ram 0xffffffff80000000 0x8000",
                                          "ram 0xffffffffa0000000 0x8000",
                                          "ram 0xffffffffbf800000 0xfffff"};
    // The data element starts at 0x800000, below the special function registers, and runs to the
    // end of the RAM: 0x800100 + 0x800 - 0x800000 = 0x900. EEPROM is an element of its own at
    // 0x810000.
    QTest::newRow("AVR")
            << int(AVR)
            << QVariantMap{{"Flash Physical Address", "0"},       {"Flash Size", "8000"},
                           {"SFR Start Address", "800020"},       {"SFR Size", "e0"},
                           {"EEPROM Physical Address", "810000"}, {"EEPROM Size (Bytes)", "400"},
                           {"RAM Start Address", "800100"},       {"RAM Size", "800"}}
            << QStringList{"flash 0x0 0x8000 0x400", "ram 0x800000 0x900", "ram 0x810000 0x400"};
    // The part's addresses are moved to where gdb expects them: flash from 0x8000 to 0, EEPROM
    // from 0x1400 to 0x810000. The RAM ends at 0x3F00 + 0x100 = 0x4000, which becomes the length
    // of the data element.
    QTest::newRow("AVR, the part's own addresses")
            << int(AVR)
            << QVariantMap{{"Flash Physical Address", "8000"}, {"Flash Size", "1000"},
                           {"EEPROM Physical Address", "1400"}, {"EEPROM Size (Bytes)", "80"},
                           {"RAM Start Address", "3F00"},       {"RAM Size", "100"}}
            << QStringList{"flash 0x0 0x1000 0x400", "ram 0x800000 0x4000", "ram 0x810000 0x80"};
}

// Checks the exact elements first and then the general rules, so a new row gets the overlap check
// without extra work.
void TestMemoryMap::document()
{
    QFETCH(int, architecture);
    QFETCH(QVariantMap, information);
    QFETCH(QStringList, elements);

    FakeEngine engine;
    script(engine, architecture, information);
    const MemoryAccess access(&engine);

    QString error;
    const QList<Element> parsed = parseMemoryMap(access.memoryMapDocument(), &error);
    // Checked before the elements, so that a malformed document fails with the parser's message
    // instead of a list that differs.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList described;
    for (const Element &element : parsed)
        described << describe(element);
    QCOMPARE(described, elements);

    // A sorted copy, because the document lists flash before RAM and its order is not the address
    // order.
    QList<Element> sorted = parsed;
    std::sort(sorted.begin(), sorted.end(),
              [](const Element &a, const Element &b) { return a.start < b.start; });
    for (int i = 0; i < sorted.size(); ++i) {
        // A zero length would also let two elements with the same start pass the overlap check
        // below.
        QVERIFY(sorted.at(i).length > 0);
        // A missing block size converts to 0 and fails here as well.
        if (sorted.at(i).type == QLatin1String("flash"))
            QVERIFY(sorted.at(i).blocksize.toULongLong(nullptr, 0) > 0);
        // Ends are exclusive, so elements may touch: in the clipped row 0x0 + 0x1000 equals the
        // next start, 0x1000.
        if (i > 0)
            QVERIFY2(sorted.at(i - 1).start + sorted.at(i - 1).length <= sorted.at(i).start,
                     qPrintable(describe(sorted.at(i))));
    }
}

// The answer is the type of one region that holds the whole run, or None.
void TestMemoryMap::regionTypeOf_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<uint>("length");
    QTest::addColumn<int>("type");

    // Regions: flash [0x1000, 0x2000), ram [0x1800, 0x1900) inside it, ram [0x2000, 0x3000).
    QTest::newRow("flash") << 0x1000u << 0x10u << int(MemoryRegionType::Flash);
    // Flash and the inner RAM both hold this run; the one listed later wins.
    QTest::newRow("the later region decides") << 0x1800u << 0x10u << int(MemoryRegionType::Ram);
    // [0x17F0, 0x1810) sticks out of the inner RAM at its lower end, so that region is passed over
    // and the flash, which holds it all, answers.
    QTest::newRow("partly in the later region") << 0x17F0u << 0x20u << int(MemoryRegionType::Flash);
    QTest::newRow("up to the exclusive end") << 0x1FF0u << 0x10u << int(MemoryRegionType::Flash);
    // [0x1FF0, 0x2010) is mapped throughout, but half in flash and half in RAM.
    QTest::newRow("crossing into the next region")
            << 0x1FF0u << 0x20u << int(MemoryRegionType::None);
    QTest::newRow("running past every region") << 0x2FF0u << 0x20u << int(MemoryRegionType::None);
    QTest::newRow("outside every region") << 0x4000u << 0x4u << int(MemoryRegionType::None);
    // In 32 bits the end would wrap to 0x10 and seem to lie below each region's end, so the run
    // would look contained.
    QTest::newRow("past the top of the address space")
            << 0xFFFFFFF0u << 0x20u << int(MemoryRegionType::None);
}

void TestMemoryMap::regionTypeOf()
{
    QFETCH(uint, address);
    QFETCH(uint, length);
    QFETCH(int, type);

    FakeEngine engine;
    script(engine, ARM,
           {{"Memory map",
             QVariantList{region("flash", "1000", "1000"), region("ram", "1800", "100"),
                          region("ram", "2000", "1000")}}});
    // Built without MemoryAccess. The overlap between flash and inner RAM has to survive here,
    // whereas the document clips it in favour of the flash.
    const std::unique_ptr<BrisktapMemoryRegions> regions = createMemoryRegions(&engine);
    QCOMPARE(int(regions->regionTypeOf(address, length)), type);
}

QTEST_GUILESS_MAIN(TestMemoryMap)
#include "tst_memorymap.moc"

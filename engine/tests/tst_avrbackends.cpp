// The AVR target's debug back-end table (by programming interface type) and the register map
// every debug back end loads from the MCU's register description. The programming back ends are
// tested through the target (tst_avrtargetaccess).
#include "avr/avrbackendfactory.h"
#include "avr/avrmcuparameters.h"
#include "avr/debug/avrregistermap.h"
#include "avr/debug/debuginterfacedebugwire.h"
#include "avr/debug/debuginterfacejtag.h"
#include "avr/debug/debuginterfacepdi.h"
#include "avr/debug/debuginterfaceupdi.h"
#include "avr/prog/programminginterfaceavr.h"
#include "statustable.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Checks which debug back-end class an interface type leads to, and how a register map loads,
// refuses and caches a register description. The two tests with a _data partner run once for each
// row, and QFETCH picks the row's values by column name. The map tests write JSON to a temporary
// directory, load it and pass lambdas as readers and writers, so the test controls each value and
// failure. registerCache keeps one map from start to end, so its steps depend on their order.
class TestAvrBackEnds : public QObject
{
    Q_OBJECT
private slots:
    void debugBackEnds_data();
    void debugBackEnds();
    void registerDescriptions_data();
    void registerDescriptions();
    void registerCache();
};

void TestAvrBackEnds::debugBackEnds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("debug");
    QTest::newRow("1") << 1 << int(AvrBackEndFactory::Debug::Updi);
    QTest::newRow("2") << 2 << int(AvrBackEndFactory::Debug::Updi);
    QTest::newRow("3") << 3 << int(AvrBackEndFactory::Debug::Pdi);
    QTest::newRow("4") << 4 << int(AvrBackEndFactory::Debug::DebugWire);
    QTest::newRow("5") << 5 << int(AvrBackEndFactory::Debug::Jtag);
    // Type 0 stands for a part without an interface type; it falls back to the UPDI back end and
    // still reports status 0.
    QTest::newRow("absent") << 0 << int(AvrBackEndFactory::Debug::Updi);
}

void TestAvrBackEnds::debugBackEnds()
{
    QFETCH(int, type);
    QFETCH(int, debug);
    QCOMPARE(int(AvrBackEndFactory::debugFor(type)), debug);
    AvrMcuParameters parameters;
    // Starts at -1 so that the 0 compared below can only come from the factory.
    int status = -1;
    // The factory hands over a raw pointer that the caller owns. The parameters are declared
    // first, so they outlive the back end that was given their address.
    std::unique_ptr<DebugInterfaceAvr> made(
            AvrBackEndFactory::createDebugInterface(type, &parameters, &status));
    if (debug == int(AvrBackEndFactory::Debug::Pdi)) {
        QVERIFY(dynamic_cast<DebugInterfacePdi *>(made.get()));
        QCOMPARE(status, 0);
    } else if (debug == int(AvrBackEndFactory::Debug::Updi)) {
        QVERIFY(dynamic_cast<DebugInterfaceUpdi *>(made.get()));
        QCOMPARE(status, 0);
    } else if (debug == int(AvrBackEndFactory::Debug::DebugWire)) {
        QVERIFY(dynamic_cast<DebugInterfaceDebugwire *>(made.get()));
        QCOMPARE(status, 0);
    } else {
        QVERIFY(dynamic_cast<DebugInterfaceJtag *>(made.get()));
        QCOMPARE(status, 0);
    }
}

void TestAvrBackEnds::registerDescriptions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("registerSize");
    QTest::addColumn<QList<uint32_t>>("all");
    QTest::addColumn<int>("widestCells");
    // Builds the JSON array with addresses counting up from 0x100. extraNumber replaces only the
    // last entry's number: registers(3, 40) gives numbers 0, 1, 40 at 0x100, 0x101, 0x102.
    auto registers = [](int count, int extraNumber = -1) {
        QByteArray list;
        for (int i = 0; i < count; ++i) {
            const int number = (i == count - 1 && extraNumber >= 0) ? extraNumber : i;
            list += QByteArray(i ? "," : "") + "{\"regNo\":" + QByteArray::number(number)
                    + ",\"addr\":" + QByteArray::number(0x100 + i) + ",\"name\":\"r\"}";
        }
        return "[" + list + "]";
    };
    // A null array, not merely an empty one, tells the test to create no file.
    QTest::newRow("missing file") << QByteArray() << 0 << QList<uint32_t>{} << 1;
    QTest::newRow("not JSON") << QByteArray("{registerSize: 1") << 0 << QList<uint32_t>{} << 1;
    QTest::newRow("three registers") << ("{\"registerSize\":1,\"registers\":" + registers(3) + "}")
                                     << 1 << QList<uint32_t>{0x100, 0x101, 0x102} << 2;
    // Three entries give three values. No entry carries number 2, so the third value is 0, and
    // number 40 at 0x102 does not appear.
    QTest::newRow("number beyond the list")
            << ("{\"registerSize\":1,\"registers\":" + registers(3, 40) + "}") << 1
            << QList<uint32_t>{0x100, 0x101, 0} << 2;
    // Three cells of three bytes would not fit the 32-bit value.
    QTest::newRow("registers too wide")
            << ("{\"registerSize\":3,\"registers\":" + registers(3) + "}") << 0 << QList<uint32_t>{}
            << 3;
    // The PDI program counter spans three cells.
    QTest::newRow("two-byte registers, three cells")
            << ("{\"registerSize\":2,\"registers\":" + registers(3) + "}") << 0 << QList<uint32_t>{}
            << 3;
}

void TestAvrBackEnds::registerDescriptions()
{
    QFETCH(QByteArray, json);
    QFETCH(int, registerSize);
    QFETCH(QList<uint32_t>, all);
    QFETCH(int, widestCells);
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.json");
    // The file object lives only in this block; its destructor flushes and closes it before the
    // map reads the path.
    if (!json.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    AvrRegisterMap map;
    // Picks the rows whose JSON is well formed but refused for its widths. The "not JSON" row
    // starts with {r, so it does not match. The condition must stay exact, because an ignored
    // message that never arrives fails the test.
    if (registerSize == 0 && !json.isNull() && json.startsWith("{\""))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    map.load(path, widestCells);
    QCOMPARE(map.registerSize(), registerSize);
    // The reader answers a register's address as its value.
    QList<uint32_t> values{7, 7, 7, 7};
    // The list goes in with four sevens, longer than any expected result, so readAll has to
    // replace both its length and its contents.
    QCOMPARE(map.readAll(values,
                         [](const AvrRegisterEntry &e, uint32_t &v) {
                             v = e.addr;
                             return 0;
                         }),
             0);
    QCOMPARE(values, all);
}

void TestAvrBackEnds::registerCache()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("regs.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"registerSize":2,"registers":[{"regNo":0,"addr":16},{"regNo":1,"addr":32},
                  {"regNo":1,"addr":48}]})");
    // Closing flushes the text; the map opens the file by name while this object still exists.
    file.close();
    AvrRegisterMap map;
    map.load(file.fileName(), 2);
    int reads = 0;
    int failWith = 0;
    // Adds the running count to the address, so a fresh read differs from a cached one. The value
    // is set even when failWith makes the read fail.
    const AvrRegisterMap::Reader reader = [&](const AvrRegisterEntry &e, uint32_t &v) {
        ++reads;
        v = e.addr + uint32_t(reads);
        return failWith;
    };
    uint32_t value = 0;
    // A duplicate number: the first entry serves.
    QCOMPARE(map.read(1, &value, reader), 0);
    // Address 32 plus read count 1. The second entry with number 1 would have given 49.
    QCOMPARE(value, 33u);
    QCOMPARE(map.read(1, &value, reader), 0);
    QCOMPARE(reads, 1);
    // A write goes to the first entry; the cache then holds the value written.
    uint32_t writtenAt = 0;
    // The value needs three bytes although the registers are two bytes wide; the cache must give
    // it back whole, without asking the reader.
    QCOMPARE(map.write(1, 0x00ABCDEF,
                       [&](const AvrRegisterEntry &e, uint32_t) {
                           writtenAt = e.addr;
                           return 0;
                       }),
             0);
    QCOMPARE(writtenAt, 32u);
    QCOMPARE(map.read(1, &value, reader), 0);
    QCOMPARE(value, 0x00ABCDEFu);
    QCOMPARE(reads, 1);
    // After a run the register is read again; a failed read is reported and not cached.
    map.invalidate();
    failWith = 5;
    value = 0;
    QCOMPARE(map.read(1, &value, reader), 5);
    // The reader did put 34 (32 + 2) in its output before failing, so the map must not pass that
    // on to the caller.
    QCOMPARE(value, 0u);
    QVERIFY(!map.entries().at(1).valid);
    // A number no entry carries: 1, nothing read or written, value untouched.
    value = 9;
    // failWith is still 5, so a result of 1 comes from the lookup and not from the reader.
    QCOMPARE(map.read(300, &value, reader), 1);
    QCOMPARE(map.read(7, &value, reader), 1);
    QCOMPARE(value, 9u);
    QCOMPARE(map.write(7, 1, [](const AvrRegisterEntry &, uint32_t) { return 0; }), 1);
}

// Runs the tests with a QCoreApplication, without a GUI. The moc include has to follow because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAvrBackEnds)
#include "tst_avrbackends.moc"

// The simulated PIC24F and PIC24F-K flash controllers, driven by raw SIX and REGOUT lists: the
// PIC24F map starts its operations without any NVMKEY unlock (and W0 is an ordinary register
// there), erases the page of its last table write and writes configuration words in place; the
// PIC24F-K map needs the unlock, latches its rows in page 0xFA and programs them at
// NVMADRU:NVMADR.

#include "simpic24bench.h"

#include <QJsonArray>
#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;
using namespace SimPic24Words;

namespace {

constexpr quint32 kSetWr = 0xA8E761, kErased = 0xFFFFFF;
constexpr quint16 kNvmcon = 0x760, kNvmadr = 0x762, kNvmadru = 0x764, kNvmkey = 0x766,
                  kTblpag = 0x32;

// 512 instructions of flash in 64-instruction erase rows, 2048 instructions of executive
// memory, four configuration words at 0xF80000.
SimPicPartConfig partConfig(const char *map)
{
    const QJsonObject json{
            {"name", "test24f"},
            {"model", "pic24-core"},
            {"coreMap", map},
            {"entryRules", QJsonArray{"key-then-release"}},
            {"keys", QJsonArray{"4D434851"}},
            {"commandBits", 4},
            {"commands", QJsonObject{{"0", kSix}, {"1", kRegout}}},
            {"deviceId", "0101"},
            {"regions",
             QJsonArray{region("program", 0, 0x200, "FFFFFF", 64),
                        region("debug-executive", 0x800000, 0x800, "FFFFFF", 512),
                        region("config", 0xF80000, 4, "FFFF"),
                        region("device-id", 0xFF0000, 2, "FFFF")}},
    };
    SimPicPartConfig config;
    QString error;
    if (!SimPicPartConfig::fromJson(json, config, &error))
        qFatal("%s", qPrintable(error));
    return config;
}

QList<quint32> tableAddress(quint32 address, int w)
{
    return {movLiteral(quint16(address >> 16), 0), movToFile(0, kTblpag),
            movLiteral(quint16(address), w)};
}

// One instruction word (low, high) into the latch at [W7++].
QList<quint32> latchOne(quint32 instruction)
{
    return {movLiteral(quint16(instruction), 0), movLiteral(quint16(instruction >> 16), 1),
            0xBB0B80 /* TBLWTL W0, [W7] */, 0xBB9B81 /* TBLWTH W1, [W7++] */};
}

QList<quint32> setNvmcon(quint16 code)
{
    return {movLiteral(code, 10), movToFile(10, kNvmcon)};
}

QList<quint32> unlock()
{
    return {movLiteral(0x55, 8), movToFile(8, kNvmkey), movLiteral(0xAA, 9),
            movToFile(9, kNvmkey)};
}

class Part : public SimPic24Bench
{
public:
    explicit Part(const char *map)
        : SimPic24Bench(partConfig(map))
    {
        enter(kEnterKey);
        configure(4, 24);
        for (const Kind kind : {Kind::Program, Kind::DebugExecutive})
            model().setCells(kind, QVector<quint32>(cells(kind).size(), 0));
    }
    void six(const QList<quint32> &words) { run(words, false); }
    QString log() { return port().events().join('\n'); }
};

} // namespace

class TestSimPic24FMaps : public QObject
{
    Q_OBJECT
private slots:
    // Without NVMKEY, a row programs at its own addresses on WR alone; W0 keeps its value
    // (address 0 is no key register); the page erase takes the page of the dummy table write.
    void pic24fNeedsNoUnlock()
    {
        Part part("pic24f");
        part.model().setCells(Kind::Program, QVector<quint32>(0x200, kErased));
        part.six(setNvmcon(0x4001) + tableAddress(0x000080, 7) + latchOne(0x123456)
                 + latchOne(0x00ABCD) + QList<quint32>{kSetWr, kNop, kNop});
        QCOMPARE(part.cells(Kind::Program).mid(0x40, 3),
                 (QVector<quint32>{0x123456, 0x00ABCD, 0xFFFFFF}));
        part.six({movLiteral(0x0042, 0)});
        QCOMPARE(part.model().w(0), quint16(0x0042));

        part.six(setNvmcon(0x4042) + tableAddress(0x800400, 1)
                 + QList<quint32>{0xBB0881 /* TBLWTL W1, [W1] */, kSetWr, kNop});
        const QVector<quint32> executive = part.cells(Kind::DebugExecutive);
        QCOMPARE(executive.mid(0x1FF, 3), (QVector<quint32>{0, 0xFFFFFF, 0xFFFFFF}));
        QCOMPARE(executive.mid(0x3FF, 2), (QVector<quint32>{0xFFFFFF, 0}));
        QVERIFY2(part.eventsContain("nvm 0x4042 erase row 0x800400"), qPrintable(part.log()));
        QCOMPARE(part.errors(), QStringList());
    }

    // Bulk erase codes of both maps clear flash and configuration and keep executive memory;
    // the configuration words take their latched values with 0x4000 (PIC24F) or 0x4003.
    void eraseAndConfiguration_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<quint16>("bulk");
        QTest::addColumn<quint16>("config");
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("PIC24F") << QByteArray("pic24f") << quint16(0x404F) << quint16(0x4000)
                                << false;
        QTest::newRow("PIC24F 0x4064") << QByteArray("pic24f") << quint16(0x4064)
                                       << quint16(0x4003) << false;
        QTest::newRow("PIC24F-K") << QByteArray("pic24fk") << quint16(0x400E) << quint16(0x4003)
                                  << true;
    }
    void eraseAndConfiguration()
    {
        QFETCH(QByteArray, map);
        QFETCH(quint16, bulk);
        QFETCH(quint16, config);
        QFETCH(bool, unlocked);
        Part part(map.constData());
        const QList<quint32> start = (unlocked ? unlock() : QList<quint32>()) + QList<quint32>{kSetWr};
        part.six(setNvmcon(bulk) + start);
        QCOMPARE(part.cells(Kind::Program).at(0x1FF), kErased);
        QCOMPARE(part.cells(Kind::Config).at(0), 0xFFFFu);
        QCOMPARE(part.cells(Kind::DebugExecutive).at(0), 0u);

        part.six(setNvmcon(config) + tableAddress(0xF80002, 7)
                 + QList<quint32>{movLiteral(0x5A3C, 6), 0xBB1B86 /* TBLWTL W6, [W7++] */}
                 + start);
        QCOMPARE(part.cells(Kind::Config).mid(0, 2), (QVector<quint32>{0xFFFF, 0x5A3C}));
        QCOMPARE(part.errors(), QStringList());
    }

    // PIC24F-K: the row latched in page 0xFA lands at NVMADRU:NVMADR; a page erase at the same
    // address with nothing latched; no start without the unlock.
    void pic24fkRowsAtNvmAddress()
    {
        Part part("pic24fk");
        part.model().setCells(Kind::Program, QVector<quint32>(0x200, kErased));
        const QList<quint32> nvmAddress{movLiteral(0x0100, 3), movLiteral(0x0000, 4),
                                        movToFile(3, kNvmadr), movToFile(4, kNvmadru)};
        part.six(setNvmcon(0x4002) + tableAddress(0xFA0000, 7) + latchOne(0x0A0B0C)
                 + nvmAddress + unlock() + QList<quint32>{kSetWr});
        QCOMPARE(part.cells(Kind::Program).mid(0x80, 2), (QVector<quint32>{0x0A0B0C, 0xFFFFFF}));

        part.six(setNvmcon(0x4003) + nvmAddress + QList<quint32>{kSetWr});
        QCOMPARE(part.errors(), QStringList{"error nvm start without the unlock sequence"});
        part.six(unlock() + QList<quint32>{kSetWr});
        QCOMPARE(part.cells(Kind::Program).at(0x80), kErased);
        QVERIFY2(part.eventsContain("nvm 0x4003 erase row 0x100"), qPrintable(part.log()));
    }
};

QTEST_GUILESS_MAIN(TestSimPic24FMaps)
#include "tst_simpic24fmaps.moc"

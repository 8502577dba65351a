// The simulated PIC24/dsPIC that executes the 24-bit instructions shifted into it, driven by raw
// SIX and REGOUT lists on the ICSP port: its working registers and status carry, the register
// map's flash controller behind NVMCON and NVMKEY, table writes into the write latches, table
// reads back out through VISI, and an NVM operation that stays busy for a number of polls.

#include "simpic24bench.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;
using namespace SimPic24Words;

namespace {


// A dsPIC30F-like part: 256 instructions of flash in 32-instruction rows, 64 words of EEPROM at
// 0x7FF000, 256 instructions of executive memory, eight configuration registers at 0xF80000
// and the device ID at 0xFF0000.
SimPicPartConfig partConfig()
{
    const QJsonObject json{
            {"name", "test30"},
            {"model", "pic24-core"},
            {"coreMap", "dspic30f"},
            {"entryRules", QJsonArray{"key-then-release"}},
            {"keys", QJsonArray{"4D434851"}},
            {"commandBits", 4},
            {"commands", QJsonObject{{"0", kSix}, {"1", kRegout}}},
            {"deviceId", "0101"},
            {"regions",
             QJsonArray{region("program", 0, 0x100, "FFFFFF", 32),
                        region("data", 0x7FF000, 64, "FFFF"),
                        region("debug-executive", 0x800000, 0x100, "FFFFFF", 32),
                        region("config", 0xF80000, 8, "FFFF"),
                        region("device-id", 0xFF0000, 2, "FFFF")}},
    };
    SimPicPartConfig config;
    QString error;
    if (!SimPicPartConfig::fromJson(json, config, &error))
        qFatal("%s", qPrintable(error));
    return config;
}

constexpr quint32 kSetWr = 0xA8E761, kClearWr = 0xA9E761;
constexpr quint16 kNvmcon = 0x760, kNvmadr = 0x762, kNvmadru = 0x764, kNvmkey = 0x766,
                  kVisi = 0x784, kTblpag = 0x32;

QList<quint32> unlockAndStart()
{
    return {movLiteral(0x55, 8), movToFile(8, kNvmkey), movLiteral(0xAA, 9),
            movToFile(9, kNvmkey), kSetWr, kNop, kNop};
}

QList<quint32> nvmOperation(quint16 code)
{
    return QList<quint32>{movLiteral(code, 10), movToFile(10, kNvmcon)} + unlockAndStart();
}

QList<quint32> tablePointer(quint32 address, int w)
{
    return {movLiteral(quint16(address >> 16), 0), movToFile(0, kTblpag),
            movLiteral(quint16(address), w)};
}

// Four instructions from two packed pairs in W0-W5 into the latches at [W7] on.
QList<quint32> loadLatches(const QList<quint16> &packed)
{
    QList<quint32> words;
    for (int i = 0; i < 6; ++i)
        words << movLiteral(packed.at(i), i);
    words << 0xEB0300 << kNop;
    for (int pass = 0; pass < 2; ++pass)
        words << 0xBB0BB6 << kNop << kNop << 0xBBDBB6 << kNop << kNop << 0xBBEBB6 << kNop << kNop
              << 0xBB1BB6 << kNop << kNop;
    return words;
}

// Four instructions from the table pointer in W6 into W0-W5 as two packed pairs.
QList<quint32> readFour()
{
    return {0xEB0380, kNop,     0xBA1B96, 0xBADBB6, 0xBADBD6,
            0xBA1BB6, 0xBA1B96, 0xBADBB6, 0xBADBD6, 0xBA0BB6};
}

} // namespace

class Part : public SimPic24Bench
{
public:
    Part()
        : SimPic24Bench(partConfig())
    {
        enter(kEnterKey);
        configure(4, 24);
    }

    // One extended transfer of SIX units (4-byte values); the data bytes of the reply.
    QByteArray six(const QList<quint32> &words) { return run(words, false); }
    // SIX units, then MOV Wn,VISI and REGOUT per register listed: their 16-bit values.
    QList<quint16> registersOut(const QList<int> &registers)
    {
        QList<quint16> values;
        for (const int w : registers) {
            const QByteArray item = run({movToFile(w, kVisi), kNop}, true);
            values << quint16(quint8(item.at(1)) | quint8(item.at(2)) << 8);
        }
        return values;
    }
};

class TestSimPic24Core : public QObject
{
    Q_OBJECT
private slots:
    // The register forms: literals, file moves, CLR, ADD with its carry, BTSC's skip, INC, the
    // indirect MOV modes; VISI leaves as the item 00 lo hi 00; an unknown word is only logged.
    void coreInstructions()
    {
        Part part;
        part.six({movLiteral(0x1234, 3), movToFile(3, 0x0800), movFromFile(0x0800, 4),
                  movLiteral(0xFFF0, 6), movLiteral(0x0040, 7), 0x430307, 0xAF0042, 0xEC2764,
                  movLiteral(0x0800, 1), 0x780131 /* MOV [W1++], W2 */, 0xEB0000 /* CLR W0 */,
                  0xFFFFFF});
        QCOMPARE(part.model().w(4), quint16(0x1234));
        QCOMPARE(part.model().w(6), quint16(0x0030));
        QCOMPARE(part.model().dataWord(SimPic24CoreModel::kSr) & 1, 1);
        QCOMPARE(part.model().dataWord(kNvmadru), quint16(1)); // carry set: not skipped
        QCOMPARE(part.model().w(2), quint16(0x1234));
        QCOMPARE(part.model().w(1), quint16(0x0802));
        QCOMPARE(part.errors(), QStringList{"error unsupported instruction 0xffffff"});
        // No carry: BTSC skips the INC.
        part.six({movLiteral(1, 6), 0x430307, 0xAF0042, 0xEC2764});
        QCOMPARE(part.model().dataWord(kNvmadru), quint16(1));
        QVERIFY(part.eventsContain("skipped 0xec2764"));
        QCOMPARE(part.run({movToFile(4, kVisi), kNop}, true), hex("00 34 12 00"));
    }

    // A row written the way the core-instruction algorithm writes it: NVMCON 0x4001, the table
    // pointer in W7, latches loaded from packed pairs in W0-W5, the unlock and WR. The table
    // reads give the packed pairs back; a write over cells not erased ANDs.
    void rowProgramAndRead()
    {
        Part part;
        const QList<quint16> packed{0x2211, 0x4433, 0x5544, 0x8877, 0xAA99, 0xCCBB};
        part.six(QList<quint32>{movLiteral(0x4001, 10), movToFile(10, kNvmcon)}
                 + tablePointer(0x000040, 7) + loadLatches(packed) + unlockAndStart()
                 + QList<quint32>{kNop, kNop, kClearWr, kNop, kNop});
        QCOMPARE(part.cells(Kind::Program).mid(0x20, 5),
                 (QVector<quint32>{0x332211, 0x445544, 0x998877, 0xAACCBB, 0xFFFFFF}));
        QCOMPARE(part.model().dataWord(kNvmcon), quint16(0x4001));
        QVERIFY(part.eventsContain("nvm 0x4001 program 4 words"));

        part.six(tablePointer(0x000040, 6) + readFour());
        QCOMPARE(part.registersOut({0, 1, 2, 3, 4, 5}), packed);

        part.six(QList<quint32>{movLiteral(0x4001, 10), movToFile(10, kNvmcon)}
                 + tablePointer(0x000040, 7)
                 + loadLatches({0x0F0F, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})
                 + unlockAndStart());
        QCOMPARE(part.cells(Kind::Program).at(0x20), 0x330201u);
        QCOMPARE(part.errors(), QStringList());
    }

    void nvmOperations_data()
    {
        QTest::addColumn<QList<quint32>>("words");
        QTest::addColumn<QVector<quint32>>("program"); // cells 0x1F-0x21 afterwards
        QTest::addColumn<quint32>("config0");
        QTest::addColumn<quint32>("data0");
        QTest::addColumn<QString>("event");

        QTest::newRow("erase all keeps the executive and EEPROM")
                << nvmOperation(0x407F) << QVector<quint32>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF}
                << 0xFFFFu << 0x0000u << "nvm 0x407f erase all";
        QTest::newRow("row erase at NVMADRU:NVMADR")
                << QList<quint32>{movLiteral(0x0040, 6), movToFile(6, kNvmadr), 0xEB0300,
                                  movToFile(6, kNvmadru)}
                        + nvmOperation(0x4071)
                << QVector<quint32>{0, 0xFFFFFF, 0xFFFFFF} << 0u << 0u
                << "nvm 0x4071 erase row 0x40";
        QTest::newRow("EEPROM segment erase") << nvmOperation(0x4046) << QVector<quint32>{0, 0, 0}
                                              << 0u << 0xFFFFu << "nvm 0x4046 erase data";
        QTest::newRow("a segment erase only logged") << nvmOperation(0x4072)
                                                     << QVector<quint32>{0, 0, 0} << 0u << 0u
                                                     << "nvm 0x4072 segment erase";
        QTest::newRow("configuration register takes its word")
                << QList<quint32>{movLiteral(0x4008, 10), movToFile(10, kNvmcon),
                                  movLiteral(0xF8, 0), movToFile(0, kTblpag), movLiteral(0, 7),
                                  movLiteral(0xC3A5, 0), kNop, 0xEB0300, 0xBB1B96, kNop, kNop}
                        + unlockAndStart()
                << QVector<quint32>{0, 0, 0} << 0xC3A5u << 0u << "config write 0xf80000 0xc3a5";
        QTest::newRow("no start without the unlock")
                << QList<quint32>{movLiteral(0x407F, 10), movToFile(10, kNvmcon),
                                  movLiteral(0x55, 8), movToFile(8, kNvmkey), kSetWr}
                << QVector<quint32>{0, 0, 0} << 0u << 0u
                << "error nvm start without the unlock sequence";
    }
    // Operation codes of the dsPIC30F map on memories that start programmed to zero.
    void nvmOperations()
    {
        QFETCH(QList<quint32>, words);
        QFETCH(QVector<quint32>, program);
        QFETCH(quint32, config0);
        QFETCH(quint32, data0);
        QFETCH(QString, event);
        Part part;
        for (const Kind kind : {Kind::Program, Kind::Config, Kind::Data, Kind::DebugExecutive})
            part.model().setCells(kind, QVector<quint32>(part.cells(kind).size(), 0));
        part.six(words);
        QCOMPARE(part.cells(Kind::Program).mid(0x1F, 3), program);
        QCOMPARE(part.cells(Kind::Config).at(0), config0);
        QCOMPARE(part.cells(Kind::Data).at(0), data0);
        QCOMPARE(part.cells(Kind::DebugExecutive).at(0), 0u);
        QVERIFY2(part.eventsContain(event), qPrintable(part.port().events().join('\n')));
    }

    // A busy part keeps WR set for the polls it is configured to take, then runs the operation
    // and clears WR; one that stays busy never clears it, and a BCLR of WR stops it unrun.
    void busyPolls()
    {
        Part part;
        part.model().setBusyPolls(2);
        part.six(nvmOperation(0x407F) + QList<quint32>{movFromFile(kNvmcon, 0)});
        QCOMPARE(part.registersOut({0}), QList<quint16>{0xC07F});
        QCOMPARE(part.cells(Kind::Program).at(0), 0xFFFFFFu);
        part.model().setCells(Kind::Program, QVector<quint32>(0x100, 0));
        part.six({movFromFile(kNvmcon, 0)});
        QCOMPARE(part.registersOut({0}), QList<quint16>{0xC07F});
        QVERIFY(part.eventsContain("nvm 0x407f erase all"));
        QCOMPARE(part.cells(Kind::Program).at(0), 0xFFFFFFu);
        part.six({movFromFile(kNvmcon, 0)});
        QCOMPARE(part.registersOut({0}), QList<quint16>{0x407F});

        part.model().setBusyPolls(-1);
        part.model().setCells(Kind::Program, QVector<quint32>(0x100, 0));
        for (int poll = 0; poll < 20; ++poll)
            part.six(nvmOperation(0x407F).mid(0, poll == 0 ? 9 : 0) + QList<quint32>{movFromFile(kNvmcon, 0)});
        QCOMPARE(part.registersOut({0}), QList<quint16>{0xC07F});
        part.six({kClearWr, movFromFile(kNvmcon, 0)});
        QCOMPARE(part.registersOut({0}), QList<quint16>{0x407F});
        QCOMPARE(part.cells(Kind::Program).at(0), 0u);
        QCOMPARE(part.errors(), QStringList{"error nvm operation 0x407f stopped while busy"});
    }

    // Byte table reads reach the high byte of the instruction at the even address and the
    // phantom byte above it; device ID and configuration read through their table pages.
    void byteTableReads()
    {
        Part part;
        part.model().setCells(Kind::Program, QVector<quint32>(0x100, 0xABCDEF));
        part.six(tablePointer(0x000000, 6)
                 + QList<quint32>{movLiteral(0x0800, 7), 0xBADBB6, 0xBADBB6, 0xBA5BB6,
                                  0xBA5BB6 /* TBLRDL.B [W6++], [W7++] */});
        QCOMPARE(part.model().dataWord(0x0800), quint16(0x00AB));
        QCOMPARE(part.model().dataWord(0x0802), quint16(0xCDEF));
        part.six(QList<quint32>{movLiteral(0xFF, 0), movToFile(0, kTblpag), 0xEB0300, 0xEB0380,
                                0xBA0BB6});
        QCOMPARE(part.registersOut({0}), QList<quint16>{0x0101});
        QCOMPARE(part.errors(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSimPic24Core)
#include "tst_simpic24core.moc"

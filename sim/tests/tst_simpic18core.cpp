// The simulated PIC18 that is programmed through its own CPU, driven by raw probe commands on
// the ICSP port: the core instructions it executes, its table pointer, table reads and writes,
// the flash and EEPROM controller behind EECON1, configuration space and the erase-control
// registers.

#include "simpic18coremodel.h"
#include "simpicbench.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;

namespace {

// Codes of this test's command set, by number.
constexpr quint8 kCore = 0x0, kShiftOut = 0x2, kRead = 0x9, kWrite = 0xC, kWriteIncrement = 0xD,
                 kWriteIncrementStart = 0xB, kWriteStart = 0xF;
constexpr quint8 kEecon1 = 0xA6, kEeadr = 0xA9, kEedata = 0xA8;
constexpr quint32 kDeviceId = 0x5C43;

QJsonObject region(const char *kind, int start, int cells, int rowCells = 0)
{
    return {{"kind", kind},
            {"start", start},
            {"cells", cells},
            {"mask", "FF"},
            {"rowCells", rowCells}};
}

// 2 KB of program memory in 64-byte rows, user ID at 0x200000, configuration bytes at 0x300000,
// device ID at 0x3FFFFE, 64 bytes of EEPROM; erases by option word (0x3C0005/0x3C0004) and by
// control pairs ending in 0x8080 at 0x3C0006.
SimPicPartConfig partConfig()
{
    const QJsonObject json{
            {"name", "test18"},
            {"entryRules", QJsonArray{"high-voltage"}},
            {"commandBits", 4},
            {"commands",
             QJsonObject{{"0", kCore},
                         {"1", kShiftOut},
                         {"3", kRead},
                         {"6", kWrite},
                         {"7", kWriteIncrement},
                         {"8", kWriteIncrementStart},
                         {"9", kWriteStart}}},
            {"deviceId", "5C43"},
            {"registers", QJsonObject{{"EECON1", "A6"}, {"EEADRL", "A9"}, {"EEDATA", "A8"}}},
            {"eraseSelections",
             QJsonArray{QJsonObject{{"trigger", "3C0004"},
                                    {"when", QJsonObject{{"3C0005", "0F0F"}, {"3C0004", "008F"}}},
                                    {"erase", QJsonArray{"program", "config", "user-id", "data"}}},
                        QJsonObject{{"trigger", "3C0006"},
                                    {"when",
                                     QJsonObject{{"3C0004", "0E04"},
                                                 {"3C0005", "0202"},
                                                 {"3C0006", "8080"}}},
                                    {"erase", QJsonArray{"program 0 400"}}}}},
            {"regions",
             QJsonArray{region("program", 0, 0x800, 64), region("user-id", 0x200000, 8),
                        region("config", 0x300000, 14), region("device-id", 0x3FFFFE, 2),
                        region("data", 0xF00000, 64)}},
    };
    SimPicPartConfig config;
    QString error;
    if (!SimPicPartConfig::fromJson(json, config, &error))
        qFatal("%s", qPrintable(error));
    return config;
}

quint16 movlw(quint8 k)
{
    return quint16(0x0E00 | k);
}
quint16 movwf(quint8 f)
{
    return quint16(0x6E00 | f);
}
quint16 bsf(quint8 f, int bit)
{
    return quint16(0x8000 | bit << 9 | f);
}
quint16 bcf(quint8 f, int bit)
{
    return quint16(0x9000 | bit << 9 | f);
}

// A unit of an extended transfer: (request, code[, value]).
struct Unit
{
    quint8 request;
    quint8 code;
    quint32 value = 0;
};

Unit instruction(quint16 word)
{
    return {12, kCore, word};
}

QList<Unit> tablePointer(quint32 address)
{
    return {instruction(movlw(quint8(address >> 16))), instruction(movwf(0xF8)),
            instruction(movlw(quint8(address >> 8))),  instruction(movwf(0xF7)),
            instruction(movlw(quint8(address))),       instruction(movwf(0xF6))};
}

} // namespace

Q_DECLARE_METATYPE(QList<Unit>)

class Part : public SimPicBench
{
public:
    Part()
        : SimPicBench(partConfig(), std::make_unique<SimPic18CoreModel>(partConfig()))
    {
        enterByVpp(4, 16);
    }

    // One extended transfer of 16-bit units; the reply's data bytes.
    QByteArray units(const QList<Unit> &list)
    {
        QByteArray body;
        for (const Unit &unit : list) {
            body.append(char(unit.request));
            body.append(char(unit.code));
            if (unit.request & 0x01)
                body.append(u32(unit.value));
            else if (unit.request & 0x04)
                body.append(char(unit.value & 0xFF)).append(char((unit.value >> 8) & 0xFF));
        }
        QByteArray header = hex("05 0000 02 00 00000000");
        qToLittleEndian<quint16>(quint16(list.size()), header.data() + 1);
        return send(header + body).mid(3);
    }
    // n table reads with post-increment in one 16-bit block: the reply items.
    QByteArray tableReads(int n)
    {
        QByteArray request = hex("06 0000 02 01 00000000 0a") + QByteArray(1, char(kRead));
        qToLittleEndian<quint16>(quint16(n), request.data() + 1);
        return send(request).mid(3);
    }
    SimPic18CoreModel &model()
    {
        SimPic18CoreModel *out = nullptr;
        port().withModel([&](SimIcspModel &m) { out = &static_cast<SimPic18CoreModel &>(m); });
        return *out;
    }
    QVector<quint32> cells(Kind kind) { return model().cells(kind); }
    QStringList errors() { return port().events().filter(QRegularExpression("^error")); }
};

class TestSimPic18Core : public QObject
{
    Q_OBJECT
private slots:
    // MOVLW/MOVWF load the table pointer; a word outside the subset is logged and changes
    // nothing; the part's own framing (4, 16) is not taken for extra clocks.
    void coreInstructions()
    {
        Part part;
        part.units(tablePointer(0x012345) + QList<Unit>{instruction(0xEF00)});
        QCOMPARE(part.model().tablePointer(), 0x012345u);
        QCOMPARE(part.errors(), QStringList{"error unsupported instruction 0xef00"});
        // MOVF f, W then MOVWF copies a register.
        part.units({instruction(0x50F6), instruction(movwf(0x10))});
        QCOMPARE(part.model().registerValue(0x10), quint8(0x45));
    }

    // Table writes fill the write buffer, low byte first; the start programs it, ANDing into the
    // cells; table reads give each byte in byte 1 of its item and move the pointer on.
    void tableWritesAndReads()
    {
        Part part;
        part.units(tablePointer(0x40)
                   + QList<Unit>{{12, kWriteIncrement, 0x1234},
                                 {12, kWriteIncrement, 0x5678},
                                 {12, kWriteIncrementStart, 0x9ABC},
                                 {13, 0, 1000}});
        QCOMPARE(part.cells(Kind::Program).mid(0x3F, 8),
                 (QVector<quint32>{0xFF, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xFF}));
        QCOMPARE(part.model().tablePointer(), 0x46u);
        QVERIFY(part.eventsContain("program 6 bytes at 0x40"));
        QVERIFY(part.eventsContain("wait 1000 us"));
        // Over cells already programmed the bits AND.
        part.units(tablePointer(0x40) + QList<Unit>{{12, kWriteStart, 0x0F0F}});
        QCOMPARE(part.cells(Kind::Program).mid(0x40, 2), (QVector<quint32>{0x04, 0x02}));

        part.units(tablePointer(0x40));
        QCOMPARE(part.tableReads(3), hex("0004 0002 0078"));
        part.units(tablePointer(0x3FFFFE));
        QCOMPARE(part.tableReads(2), hex("0043 005C"));
        // The latch shifts out in byte 1 as well.
        QCOMPARE(part.units({{10, kShiftOut}}), hex("005C"));
        QCOMPARE(part.errors(), QStringList());
    }

    // EECON1: RD copies EEPROM[EEADR] to EEDATA, WR with WREN writes it back, FREE erases the
    // row at the table pointer; the three bits clear themselves.
    void flashAndEepromController()
    {
        Part part;
        part.model().setCells(Kind::Data, QVector<quint32>(64, 0x11));
        const QList<Unit> selectEeprom{instruction(bcf(kEecon1, 7)), instruction(bcf(kEecon1, 6))};
        const QList<Unit> address{instruction(movlw(5)), instruction(movwf(kEeadr)),
                                  instruction(movlw(0)), instruction(movwf(kEeadr + 1))};
        part.units(selectEeprom + address
                   + QList<Unit>{instruction(movlw(0xA5)), instruction(movwf(kEedata)),
                                 instruction(bsf(kEecon1, 2)), instruction(bsf(kEecon1, 1))});
        QCOMPARE(part.cells(Kind::Data).at(5), 0xA5u);
        QCOMPARE(part.cells(Kind::Data).at(4), 0x11u);
        QCOMPARE(part.model().registerValue(kEecon1), quint8(0x04));
        const QByteArray read = part.units(address
                                           + QList<Unit>{instruction(bsf(kEecon1, 0)),
                                                         instruction(0x5000 | kEedata),
                                                         instruction(movwf(0xF5)),
                                                         instruction(0),
                                                         {10, kShiftOut}});
        QCOMPARE(read, hex("00A5"));

        part.units(tablePointer(0x42) + QList<Unit>{{12, kWriteStart, 0x0000}});
        part.units(QList<Unit>{instruction(bsf(kEecon1, 7)), instruction(bcf(kEecon1, 6)),
                               instruction(bsf(kEecon1, 2))}
                   + tablePointer(0x42)
                   + QList<Unit>{instruction(bsf(kEecon1, 4)), instruction(bsf(kEecon1, 1))});
        QVERIFY(part.eventsContain("erase row at 0x40"));
        QCOMPARE(part.cells(Kind::Program).mid(0x40, 64), QVector<quint32>(64, 0xFF));
        QCOMPARE(part.model().registerValue(kEecon1), quint8(0x84));
        QCOMPARE(part.errors(), QStringList());
    }

    // In configuration space a start writes the word's low byte at an even address and its high
    // byte at an odd one; outside it the write is refused.
    void configurationSpace()
    {
        Part part;
        part.units(tablePointer(0x300002) + QList<Unit>{{12, kWriteStart, 0x12F0}});
        QCOMPARE(part.cells(Kind::Config).at(2), 0xFFu);
        QCOMPARE(part.errors(), QStringList{"error refused configuration write at 0x300002"});
        part.units(QList<Unit>{instruction(bsf(kEecon1, 7)), instruction(bsf(kEecon1, 6))}
                   + tablePointer(0x300002) + QList<Unit>{{12, kWriteStart, 0x12F0}}
                   + tablePointer(0x300003) + QList<Unit>{{12, kWriteStart, 0x12F0}});
        QCOMPARE(part.cells(Kind::Config).mid(2, 2), (QVector<quint32>{0xF0, 0x12}));
    }

    void eraseControls_data()
    {
        QTest::addColumn<QList<Unit>>("writes");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("allErased");
        QTest::newRow("option word")
                << (tablePointer(0x3C0005) + QList<Unit>{{12, kWrite, 0x0F0F}}
                    + tablePointer(0x3C0004) + QList<Unit>{{12, kWrite, 0x008F}})
                << "erase program config user-id data" << true;
        QTest::newRow("control pair")
                << (tablePointer(0x3C0004) + QList<Unit>{{12, kWrite, 0x0E04}}
                    + tablePointer(0x3C0005) + QList<Unit>{{12, kWrite, 0x0202}}
                    + tablePointer(0x3C0006) + QList<Unit>{{12, kWrite, 0x8080}})
                << "erase program 0x0-0x400" << false;
        QTest::newRow("unknown pair")
                << (tablePointer(0x3C0004) + QList<Unit>{{12, kWrite, 0x0E04}}
                    + tablePointer(0x3C0005) + QList<Unit>{{12, kWrite, 0x0303}}
                    + tablePointer(0x3C0006) + QList<Unit>{{12, kWrite, 0x8080}})
                << "error unknown erase pair 0x3c0004=0xe04 0x3c0005=0x303 0x3c0006=0x8080"
                << false;
    }
    void eraseControls()
    {
        QFETCH(QList<Unit>, writes);
        QFETCH(QString, event);
        QFETCH(bool, allErased);
        Part part;
        const QVector<quint32> zeros(0x800, 0);
        part.model().setCells(Kind::Program, zeros);
        part.model().setCells(Kind::Data, QVector<quint32>(64, 0));
        part.units(writes);
        QVERIFY2(part.eventsContain(event), qPrintable(part.port().events().join('\n')));
        const QVector<quint32> program = part.cells(Kind::Program);
        const bool firstBlockErased = program.mid(0, 0x400) == QVector<quint32>(0x400, 0xFF);
        QCOMPARE(firstBlockErased, !event.startsWith("error"));
        QCOMPARE(program.mid(0x400) == QVector<quint32>(0x400, 0xFF), allErased);
        QCOMPARE(part.cells(Kind::Data) == QVector<quint32>(64, 0xFF), allErased);
    }
};

QTEST_GUILESS_MAIN(TestSimPic18Core)
#include "tst_simpic18core.moc"

// The simulated PIC24E driven by raw probe commands: its flash controller on the PIC24E map
// (page erase, row and double-word programming from the latch page, erase-all), the release
// with the executive key that starts the programming executive only when an accepted image is
// there, and the executive's commands with their replies and failures.

#include "simpic24bench.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;
using namespace SimPic24Words;
using Fault = SimPic24Executive::Fault;

namespace {

constexpr quint32 kExecutiveKey = 0x4D434850;
constexpr quint32 kMagic0 = 0xE5EC00, kMagic1 = 0x0000E1;
constexpr quint32 kMagicF0 = 0xF5EC00, kMagicF1 = 0x0000F1;

// A PIC24E-like part: 512 instructions of flash in 128-instruction pages, 256 instructions of
// executive memory in the same pages, the device ID at 0xFF0000.
SimPicPartConfig partConfig()
{
    const QJsonObject json{
            {"name", "test24e"},
            {"model", "pic24-core"},
            {"coreMap", "pic24e"},
            {"entryRules", QJsonArray{"key-then-release"}},
            {"keys", QJsonArray{"4D434851"}},
            {"executiveKeys", QJsonArray{"4D434850"}},
            {"executiveMagic", QJsonArray{"E5EC00", "0000E1"}},
            {"executiveMagicF", QJsonArray{"F5EC00", "0000F1"}},
            {"commandBits", 4},
            {"commands", QJsonObject{{"0", kSix}, {"1", kRegout}}},
            {"deviceId", "1E40"},
            {"regions",
             QJsonArray{region("program", 0, 0x200, "FFFFFF", 0x80),
                        region("debug-executive", 0x800000, 0x100, "FFFFFF", 0x80),
                        region("device-id", 0xFF0000, 2, "FFFF")}},
    };
    SimPicPartConfig config;
    QString error;
    if (!SimPicPartConfig::fromJson(json, config, &error))
        qFatal("%s", qPrintable(error));
    return config;
}

constexpr quint16 kNvmcon = 0x728, kNvmadr = 0x72A, kNvmadru = 0x72C, kNvmkey = 0x72E,
                  kTblpag = 0x54;

// NVMCON, NVMADRU:NVMADR, the unlock through W1 and WR.
QList<quint32> nvmOperation(quint16 code, quint32 address)
{
    return {movLiteral(code, 10),
            movToFile(10, kNvmcon),
            movLiteral(quint16(address), 3),
            movToFile(3, kNvmadr),
            movLiteral(quint16(address >> 16), 4),
            movToFile(4, kNvmadru),
            movLiteral(0x55, 1),
            movToFile(1, kNvmkey),
            movLiteral(0xAA, 1),
            movToFile(1, kNvmkey),
            0xA8E729,
            kNop};
}

// One instruction pair (three packed words) into the latch page at offset 0.
QList<quint32> latchPair(const QList<quint16> &packed)
{
    return {movLiteral(packed.at(0), 0),
            movLiteral(packed.at(1), 1),
            movLiteral(packed.at(2), 2),
            movLiteral(0xFA, 12),
            movToFile(12, kTblpag),
            0xEB0300,
            0xEB0380,
            0xBB0BB6,
            0xBBDBB6,
            0xBBEBB6,
            0xBB1BB6};
}

} // namespace

class Part : public SimPic24Bench
{
public:
    Part()
        : SimPic24Bench(partConfig())
    { }

    void six(const QList<quint32> &words)
    {
        configure(4, 24);
        run(words, false);
    }
    // One executive command: its frame words in units of `width` bytes, the wait, then
    // `replyWords` reads in a 32-bit transfer block; the reply words.
    QList<quint16> command(const QList<quint16> &frame, int replyWords, int width = 4)
    {
        configure(16, 16);
        QByteArray body;
        for (const quint16 word : frame)
            body.append(char(4)).append('\0').append(
                    width == 2 ? QByteArray(reinterpret_cast<const char *>(&word), 2) : u32(word));
        body.append(char(5)).append('\0').append(u32(1));
        QByteArray header = hex("05 0000 00 00 00000000");
        qToLittleEndian<quint16>(quint16(frame.size() + 1), header.data() + 1);
        header[3] = char(width);
        send(header + body);
        QByteArray block = hex("06 0000 04 01 00000000 02 00");
        qToLittleEndian<quint16>(quint16(replyWords), block.data() + 1);
        const QByteArray reply = send(block).mid(3);
        QList<quint16> words;
        for (int i = 0; i + 1 < reply.size(); i += 4)
            words << quint16(quint8(reply.at(i)) | quint8(reply.at(i + 1)) << 8);
        return words;
    }
    void setCells(Kind kind, quint32 value)
    {
        model().setCells(kind, QVector<quint32>(cells(kind).size(), value));
    }
    void installExecutive(bool dialectF = false)
    {
        QVector<quint32> executive(0x100, 0xFFFFFF);
        executive[0] = dialectF ? kMagicF0 : kMagic0;
        executive[1] = dialectF ? kMagicF1 : kMagic1;
        model().setCells(Kind::DebugExecutive, executive);
    }
};

class TestSimPic24Executive : public QObject
{
    Q_OBJECT
private slots:
    // The PIC24E operations on memories programmed to zero: a page erase at NVMADRU:NVMADR,
    // a row from the latch page to NVMADRU:NVMADR, a double word, the erase-all that keeps the
    // executive memory.
    void pic24eOperations()
    {
        Part part;
        part.enter(kEnterKey);
        QCOMPARE(part.port().mode(), SimPicIcspPort::Mode::Program);
        part.setCells(Kind::Program, 0);
        part.setCells(Kind::DebugExecutive, 0);

        part.six(nvmOperation(0x4003, 0x800100));
        QCOMPARE(part.cells(Kind::DebugExecutive).mid(0x7F, 3),
                 (QVector<quint32>{0, 0xFFFFFF, 0xFFFFFF}));
        QVERIFY(part.eventsContain("nvm 0x4003 erase row 0x800100"));

        part.setCells(Kind::Program, 0xFFFFFF);
        part.six(latchPair({0x2211, 0x4433, 0x5544}) + nvmOperation(0x4001, 0x000010));
        QCOMPARE(part.cells(Kind::Program).mid(7, 4),
                 (QVector<quint32>{0xFFFFFF, 0x332211, 0x445544, 0xFFFFFF}));
        part.six(latchPair({0x0F0F, 0xFFFF, 0xFFFF}) + nvmOperation(0x4002, 0x000010));
        QCOMPARE(part.cells(Kind::Program).at(8), 0x330201u);

        part.six(nvmOperation(0x400D, 0));
        QCOMPARE(part.cells(Kind::Program), QVector<quint32>(0x200, 0xFFFFFF));
        QCOMPARE(part.cells(Kind::DebugExecutive).at(0), 0u);
        QCOMPARE(part.errors(), QStringList());
    }

    void executiveKey_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<SimPicIcspPort::Mode>("mode");
        QTest::newRow("accepted image") << true << SimPicIcspPort::Mode::Executive;
        QTest::newRow("no image") << false << SimPicIcspPort::Mode::Run;
    }
    // The executive key's release starts the executive only over an accepted image; holding
    // reset again ends it.
    void executiveKey()
    {
        QFETCH(bool, image);
        QFETCH(SimPicIcspPort::Mode, mode);
        Part part;
        if (image)
            part.installExecutive();
        part.enter(kExecutiveKey);
        QCOMPARE(part.port().mode(), mode);
        const QList<quint16> reply = part.command({0x0001}, 2);
        QCOMPARE(reply, image ? QList<quint16>({0x1000, 0x0002}) : QList<quint16>({0, 0}));
        QCOMPARE(part.errors().contains("error no accepted executive image to run"), !image);
        part.reset(1);
        QCOMPARE(part.port().mode(), SimPicIcspPort::Mode::Reset);
    }

    // The E-dialect commands on an erased part: PROGP (in 2-byte units too), READP back in
    // packed pairs with an odd last instruction, QBLANK, PROGC and READC, ERASEB; a program over
    // cells not erased, a wrong length and a rejected command fail; a silent command gives no
    // words.
    void commands()
    {
        Part part;
        part.installExecutive();
        part.enter(kExecutiveKey);
        QCOMPARE(part.command({0xE005, 0x0000, 0x0200, 0x0000, 0x0000}, 2),
                 (QList<quint16>{0x1AF0, 0x0002}));
        const QList<quint16> packed{0x2211, 0x4433, 0x5544, 0x8877, 0xAA99, 0xCCBB};
        QCOMPARE(part.command(QList<quint16>{0x5009, 0x0000, 0x0020} + packed, 2, 2),
                 (QList<quint16>{0x1500, 0x0002}));
        QVERIFY(part.eventsContain("executive PROGP 0x5009 (2-byte words)"));
        QCOMPARE(part.cells(Kind::Program).mid(0x10, 4),
                 (QVector<quint32>{0x332211, 0x445544, 0x998877, 0xAACCBB}));
        QCOMPARE(part.command({0x2004, 3, 0x0000, 0x0020}, 8),
                 (QList<quint16>{0x1200, 0x0007, 0x2211, 0x4433, 0x5544, 0x8877, 0x0099, 0}));
        QCOMPARE(part.command({0xE005, 0x0000, 0x0200, 0x0000, 0x0000}, 2),
                 (QList<quint16>{0x1A0F, 0x0002}));
        QCOMPARE(part.command({0x4004, 0x0000, 0x0100, 0x1234}, 2),
                 (QList<quint16>{0x1400, 0x0002}));
        QCOMPARE(part.command({0x1003, 0x0200, 0x0100}, 4),
                 (QList<quint16>{0x1100, 0x0004, 0x1234, 0xFFFF}));
        QCOMPARE(part.cells(Kind::Program).at(0x80), 0x001234u);

        QCOMPARE(part.command(QList<quint16>{0x5009, 0x0000, 0x0020} + packed, 2),
                 (QList<quint16>{0x1500, 0x0002}));
        QCOMPARE(part.command({0x4004, 0x0000, 0x0022, 0xFFFF}, 2),
                 (QList<quint16>{0x1401, 0x0002}));
        QCOMPARE(part.command({0x7002, 0x0000}, 2), (QList<quint16>{0x1701, 0x0002}));
        part.port().setExecutiveFault(Fault::Reject);
        QCOMPARE(part.command({0x7001}, 2), (QList<quint16>{0x1701, 0x0002}));
        QCOMPARE(part.cells(Kind::Program).at(0x10), 0x332211u);
        part.port().setExecutiveFault(Fault::Silent);
        QCOMPARE(part.command({0x7001}, 2), (QList<quint16>{0, 0}));
        QCOMPARE(part.cells(Kind::Program), QVector<quint32>(0x200, 0xFFFFFF));
        QCOMPARE(part.command({0x7001}, 2), (QList<quint16>{0x1700, 0x0002}));
        QCOMPARE(part.cells(Kind::DebugExecutive).mid(0, 2), (QVector<quint32>{kMagic0, kMagic1}));
        QCOMPARE(part.errors(), QStringList());
    }

    // The image's magic pair names the dialect: the F dialect programs double words (PROG2W)
    // and rows of the frame's length (PROGP), answers QVER and a QBLANK of its own, and has
    // no ERASEB; the E dialect has no PROG2W or QVER.
    void dialectF()
    {
        Part part;
        part.installExecutive(true);
        part.enter(kExecutiveKey);
        QCOMPARE(part.port().mode(), SimPicIcspPort::Mode::Executive);
        QCOMPARE(part.command({0xE005, 0x0000, 0x0200, 0x0000, 0x0000}, 2),
                 (QList<quint16>{0x1EF0, 0x0002}));
        QCOMPARE(part.command({0xB001}, 2), (QList<quint16>{0x1B26, 0x0002}));
        QCOMPARE(part.command({0x3006, 0x0000, 0x0080, 0x1234, 0x0000, 0x5678}, 2),
                 (QList<quint16>{0x1300, 0x0002}));
        QCOMPARE(part.cells(Kind::Program).mid(0x40, 2), (QVector<quint32>{0x001234, 0x005678}));
        QCOMPARE(part.command({0x5006, 0x0000, 0x0040, 0x2211, 0x4433, 0x5544}, 2),
                 (QList<quint16>{0x1500, 0x0002}));
        QCOMPARE(part.cells(Kind::Program).mid(0x20, 3),
                 (QVector<quint32>{0x332211, 0x445544, 0xFFFFFF}));
        QCOMPARE(part.command({0xE005, 0x0000, 0x0200, 0x0000, 0x0000}, 2),
                 (QList<quint16>{0x1E0F, 0x0002}));
        QCOMPARE(part.command({0x7001}, 2), (QList<quint16>{0x1701, 0x0002}));
        QCOMPARE(part.cells(Kind::Program).at(0x20), 0x332211u);

        Part partE;
        partE.installExecutive();
        partE.enter(kExecutiveKey);
        QCOMPARE(partE.command({0xB001}, 2), (QList<quint16>{0x1B01, 0x0002}));
        QCOMPARE(partE.command({0x3006, 0x0000, 0x0000, 0x1234, 0x0000, 0x5678}, 2),
                 (QList<quint16>{0x1301, 0x0002}));
        QCOMPARE(partE.cells(Kind::Program).at(0), 0xFFFFFFu);
    }
};

QTEST_GUILESS_MAIN(TestSimPic24Executive)
#include "tst_simpic24executive.moc"

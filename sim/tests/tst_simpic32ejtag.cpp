// The simulated PIC32 behind the EJTAG ports, driven by hand-built probe commands: width-4
// extended transfers (request, TAP instruction, 32-bit value), sequences and the reset line.

#include "probesimcore.h"
#include "simgenericportcommands.h"
#include "simpic32ejtagport.h"
#include "simtestbytes.h"

#include <QTest>
#include <QtEndian>

namespace {

struct Unit
{
    quint8 request;
    quint8 argument;
    quint32 value = 0;
};

// lui/ori/sw/lw encodings of the few instructions the tests feed.
quint32 lui(int rt, quint32 imm)
{
    return 0x3C000000u | quint32(rt) << 16 | (imm & 0xFFFF);
}
quint32 ori(int rt, int rs, quint32 imm)
{
    return 0x34000000u | quint32(rs) << 21 | quint32(rt) << 16 | (imm & 0xFFFF);
}
quint32 sw(int rt, int base, quint32 offset)
{
    return 0xAC000000u | quint32(base) << 21 | quint32(rt) << 16 | (offset & 0xFFFF);
}
quint32 lw(int rt, int base, quint32 offset)
{
    return 0x8C000000u | quint32(base) << 21 | quint32(rt) << 16 | (offset & 0xFFFF);
}

constexpr int t0 = 8, t1 = 9, t7 = 15, a0 = 4;

class Bench
{
public:
    explicit Bench(int nvmLayout = 1)
    {
        SimPic32EjtagPort::Config config;
        config.idCode = 0x14A01053;
        config.nvmLayout = nvmLayout;
        m_ports = SimGenericPortCommands::install(m_core);
        m_port = SimPic32EjtagPort::install(m_core, config);
        m_link = m_core.openLink(SimLinkKind::Debug);
    }

    QByteArray send(const QByteArray &command)
    {
        return m_core.handlePacket(m_link, command).packets.value(0);
    }
    void connect(int port) { send(QByteArray::fromHex("02") + QByteArray(1, char(port))); }
    void reset(quint8 level) { send(hex("0a") + QByteArray(1, char(level)) + hex("000000")); }
    void key(quint32 key)
    {
        QByteArray pairs;
        for (int i = 31; i >= 0; --i)
            pairs.append(char((key >> i) & 1)).append('\0');
        send(hex("12 20") + pairs);
    }
    // One extended transfer; the reply words.
    QList<quint32> transfer(const QList<Unit> &units)
    {
        QByteArray command = hex("05");
        command.append(char(units.size())).append('\0').append(char(4)).append('\0');
        command.append(QByteArray(4, '\0'));
        for (const Unit &unit : units) {
            command.append(char(unit.request)).append(char(unit.argument));
            if (unit.request & 0x04 || unit.request & 0x01) {
                char value[4];
                qToLittleEndian<quint32>(unit.value, value);
                command.append(value, 4);
            }
        }
        const QByteArray reply = send(command);
        QList<quint32> words;
        for (int i = 3; i + 4 <= reply.size(); i += 4)
            words << qFromLittleEndian<quint32>(reply.constData() + i);
        return words;
    }
    quint32 mtap(quint8 command) { return transfer({{8, 4}, {14, 7, command}}).value(0); }
    // One instruction by processor access.
    void execute(quint32 word) { transfer({{12, 9, word}, {12, 10, 0xC000}}); }
    // The four-wire road into debug mode.
    void debugMode4()
    {
        connect(4);
        reset(1);
        transfer({{8, 5}, {8, 12}});
        reset(0);
    }
    SimPic32EjtagPort &port() { return *m_port; }

private:
    ProbeSimCore m_core;
    std::shared_ptr<SimGenericPortCommands> m_ports;
    std::shared_ptr<SimPic32EjtagPort> m_port;
    int m_link = 0;
};

} // namespace

class TestSimPic32Ejtag : public QObject
{
    Q_OBJECT

private slots:
    // Port 5 opens its TAPs only for the key sent while the reset line is held; port 4 needs
    // none. An EJTAG boot then the device reset released puts the core in debug mode.
    void entry_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("sendKey");
        QTest::addColumn<bool>("keyWhileHeld");
        QTest::addColumn<quint32>("status");
        QTest::newRow("two-wire with the key") << 5 << true << true << 0x08u;
        QTest::newRow("two-wire without a key") << 5 << false << true << 0x00u;
        QTest::newRow("two-wire key after the release") << 5 << true << false << 0x00u;
        QTest::newRow("four-wire") << 4 << false << true << 0x08u;
    }
    void entry()
    {
        QFETCH(int, port);
        QFETCH(bool, sendKey);
        QFETCH(bool, keyWhileHeld);
        QFETCH(quint32, status);
        Bench bench;
        bench.connect(port);
        bench.reset(keyWhileHeld ? 1 : 0);
        if (sendKey)
            bench.key(SimPic32EjtagPort::kEntryKey);
        bench.reset(0);
        QCOMPARE(bench.mtap(0x00), status);
        bench.transfer({{14, 7, 0xD1}, {8, 5}, {8, 12}, {8, 4}, {14, 7, 0xD0}});
        QCOMPARE(bench.port().inDebugMode(), status != 0);
    }

    // DATA and CONTROL execute a word; a store to FASTDATA is due after one more fetch, and the
    // next FASTDATA shift brings its word back. KSEG0 and KSEG1 reach the same RAM.
    void processorAccessAndFastData()
    {
        Bench bench;
        bench.debugMode4();
        QVERIFY(bench.port().inDebugMode());
        bench.execute(lui(t0, 0x1234));
        bench.execute(ori(t0, t0, 0x5678));
        bench.execute(lui(t1, 0x8000)); // KSEG0 view of RAM
        bench.execute(sw(t0, t1, 0x10));
        QCOMPARE(bench.port().memory(0x10, 4), hex("78563412"));
        QCOMPARE(bench.port().stores(), QList<quint32>{0x80000010});

        bench.execute(lui(t7, 0xFF20));
        const QList<quint32> words = bench.transfer({{4, 14, lui(t1, 0xA000)},
                                                     {4, 14, lw(t0, t1, 0x10)},
                                                     {4, 14, sw(t0, t7, 0)},
                                                     {6, 14, 0}, // nothing due yet: a fetch
                                                     {6, 14, 0}}); // due: the stored word
        QCOMPARE(words, (QList<quint32>{0, 0x12345678}));
        QCOMPARE(bench.port().loads(), QList<quint32>{0xA0000010});
        QVERIFY(!bench.port().events().join('\n').contains("error"));
    }

    // Chip erase: busy for the set number of polls, then ready; flash erased.
    void chipErase()
    {
        Bench bench;
        bench.connect(4);
        bench.port().setMemory(SimPic32EjtagPort::kFlashBase, hex("00112233"));
        bench.port().setEraseBusyPolls(2);
        bench.mtap(0xFC);
        QCOMPARE(bench.mtap(0x00), 0x0Cu);
        QCOMPARE(bench.mtap(0x00), 0x0Cu);
        QCOMPARE(bench.mtap(0x00), 0x08u);
        QCOMPARE(bench.port().memory(SimPic32EjtagPort::kFlashBase, 4), hex("ffffffff"));
        QCOMPARE(bench.port().chipErases(), 1);
    }

    // The flash controller runs a row program only after the two unlock words; in layout 2 boot
    // flash also needs the write protect opened with 0x8080.
    void flashController_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint32>("target");
        QTest::addColumn<bool>("openBoot");
        QTest::addColumn<bool>("written");
        QTest::newRow("layout 1, program flash") << 1 << 0x1D000100u << false << true;
        QTest::newRow("layout 2, program flash") << 2 << 0x1D000100u << false << true;
        QTest::newRow("layout 2, boot flash closed") << 2 << 0x1FC00100u << false << false;
        QTest::newRow("layout 2, boot flash opened") << 2 << 0x1FC00100u << true << true;
    }
    void flashController()
    {
        QFETCH(int, layout);
        QFETCH(quint32, target);
        QFETCH(bool, openBoot);
        QFETCH(bool, written);
        Bench bench(layout);
        bench.debugMode4();
        bench.port().setMemory(0x0, hex("a55a0ff0"));
        const quint32 base = layout == 1 ? 0xF400 : 0x0600;
        const quint32 source = layout == 1 ? 0x70 : 0x40;
        bench.execute(lui(a0, 0xBF80));
        bench.execute(ori(a0, a0, base));
        auto store = [&](quint32 value, quint32 offset) {
            bench.execute(lui(t0, value >> 16));
            bench.execute(ori(t0, t0, value & 0xFFFF));
            bench.execute(sw(t0, a0, offset));
        };
        if (openBoot) {
            store(0xAA996655, 0x10);
            store(0x556699AA, 0x10);
            store(0x8080, 0x90);
        }
        store(0x4003, 0x00); // row program, write enable
        store(target, 0x20);
        store(0xA0000000, source);
        store(0xAA996655, 0x10);
        store(0x556699AA, 0x10);
        store(0x8000, 0x08); // WR
        QCOMPARE(bench.port().memory(target, 4), written ? hex("a55a0ff0") : hex("ffffffff"));
        QCOMPARE(bench.port().rowPrograms().value(target), written ? 1 : 0);
    }

    // The loader copies FASTDATA blocks into RAM and starts the executive when it begins with the
    // magic word; the executive answers by PrAcc, DATA and CONTROL. Another image: silence.
    void loaderAndExecutive_data()
    {
        QTest::addColumn<quint32>("firstWord");
        QTest::addColumn<bool>("answers");
        QTest::newRow("the part's executive") << 0x50453332u << true;
        QTest::newRow("a wrong magic") << 0x12345678u << false;
    }
    void loaderAndExecutive()
    {
        QFETCH(quint32, firstWord);
        QFETCH(bool, answers);
        Bench bench;
        bench.debugMode4();
        bench.execute(lui(25, 0xA000));
        bench.execute(ori(25, 25, 0x0800));
        bench.execute(0x03200008); // jr t9
        bench.transfer({{14, 14, 0xA0000900},
                        {6, 14, 2},
                        {6, 14, firstWord},
                        {6, 14, 0},
                        {6, 14, 0},
                        {6, 14, 0xDEAD0000}});
        QCOMPARE(bench.port().executiveRunning(), answers);
        bench.transfer({{14, 14, 0x00070000}});
        const QList<quint32> reply = bench.transfer(
                {{8, 5}, {14, 10, 0x4C000}, {14, 9, 0}, {14, 10, 0xC000}, {14, 10, 0x4C000}});
        QCOMPARE(bool(reply.value(0) & 0x40000), answers);
        if (answers)
            QCOMPARE(reply.value(1), 0x00070104u);
        QVERIFY(!(reply.value(3) & 0x40000)); // the response was taken
    }

    // DERET with SSt set runs one instruction of the loop and comes back with DSS and DEPC the
    // next PC; without it the core runs until a CONTROL write with EjtagBrk stops it (DINT).
    void runControl()
    {
        Bench bench;
        bench.debugMode4();
        const quint32 mtc0Depc = 0x4088C000, mtc0Debug = 0x4089B800, deret = 0x4200001F;
        bench.execute(lui(t0, 0x9D00));
        bench.execute(ori(t0, t0, 0x8));
        bench.execute(mtc0Depc);
        bench.execute(ori(t1, 0, 0x100));
        bench.execute(mtc0Debug);
        bench.execute(deret);
        SimPic32EjtagPort &port = bench.port();
        QCOMPARE(port.singleSteps(), 1);
        QVERIFY(port.inDebugMode());
        QCOMPARE(port.cp0(24, 0), 0x9D00000Cu);
        QCOMPARE(port.cp0(23, 0) & 0x40000131u, 0x40000101u); // DM, SSt, DSS
        bench.execute(ori(t1, 0, 0));
        bench.execute(mtc0Debug);
        bench.execute(deret);
        QVERIFY(!port.inDebugMode());
        QCOMPARE(bench.transfer({{14, 10, 0x4D000}}).value(0) & 8u, 0u);
        QCOMPARE(bench.transfer({{14, 10, 0x4D000}}).value(0) & 8u, 8u);
        QCOMPARE(port.cp0(23, 0) & 0x31u, 0x20u); // DINT
        QCOMPARE(port.events().filter(QStringLiteral("error")), QStringList());
    }

    // Instruction breakpoint registers written through drseg stop the walking core before the
    // instruction at IBA (DIB, IBS hit bit, DEPC); the slot count shows in IBS.
    void instructionBreakpoint()
    {
        Bench bench;
        bench.debugMode4();
        SimPic32EjtagPort &port = bench.port();
        QCOMPARE(port.ibs() >> 24, 6u);
        bench.execute(lui(t7, 0xFF30));
        bench.execute(lui(t0, 0x9D00));
        bench.execute(ori(t0, t0, 0x14));
        bench.execute(sw(t0, t7, 0x1100));
        bench.execute(ori(t1, 0, 1));
        bench.execute(sw(t1, t7, 0x1118));
        QCOMPARE(port.instructionBreakpoint(0), (QList<quint32>{0x9D000014, 0, 0, 1, 0}));
        bench.execute(lui(t0, 0x9D00));
        bench.execute(0x4088C000); // mtc0 t0, DEPC
        bench.execute(0x4200001F);
        QVERIFY(!port.inDebugMode());
        bool halted = false;
        for (int i = 0; i < 20 && !halted; ++i)
            halted = bench.transfer({{14, 10, 0x4C000}}).value(0) & 8u;
        QVERIFY(halted);
        QCOMPARE(port.cp0(24, 0), 0x9D000014u);
        QCOMPARE(port.cp0(23, 0) & 0x31u, 0x10u);
        QCOMPARE(port.ibs() & 1u, 1u);
        QCOMPARE(port.events().filter(QStringLiteral("error")), QStringList());
    }

};

QTEST_GUILESS_MAIN(TestSimPic32Ejtag)
#include "tst_simpic32ejtag.moc"

// The RISC-V JTAG port of the simulated probe over framed TCP: the TAP and its debug transport
// reached through extended transfers of request kind 14, the debug module's abstract commands,
// the probe's own RISC-V commands (register reads, triggers, algorithm start, run control), the
// reset line, the project's RV32 flash algorithm and injected DMI errors.
#include "simbus.h"
#include "simflashcontroller.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simriscvadaptercommands.h"
#include "simriscvdebugmodule.h"
#include "simriscvdtm.h"
#include "simriscvhart.h"
#include "simtestbytes.h"
#include "simtestclient.h"

#include <QFile>

#include <QtEndian>
#include <QtTest>
#include <functional>

namespace {

constexpr quint32 kData0 = 0x04;
constexpr quint32 kData1 = 0x05;
constexpr quint32 kDmControl = 0x10;
constexpr quint32 kDmStatus = 0x11;
constexpr quint32 kAbstractCs = 0x16;
constexpr quint32 kCommand = 0x17;
constexpr quint32 kAbstractAuto = 0x18;
constexpr quint32 kSbcs = 0x38;
constexpr quint32 kSbAddress0 = 0x39;
constexpr quint32 kSbData0 = 0x3C;
constexpr quint32 kHaltSum0 = 0x40;

constexpr quint32 kAllHalted = 1u << 9;
constexpr quint32 kAllRunning = 1u << 11;

// Abstract commands: access memory (cmdtype 2) and access register (cmdtype 0, transfer,
// aarsize 2).
quint32 accessMemory(int sizeCode, bool write, bool postIncrement = false)
{
    return 0x02000000u | quint32(sizeCode) << 20 | (postIncrement ? 0x80000u : 0)
            | (write ? 0x10000u : 0);
}
quint32 accessRegister(quint32 regno, bool write, quint32 aarsize = 2)
{
    return aarsize << 20 | 0x20000u | (write ? 0x10000u : 0) | regno;
}

constexpr quint32 kRam = 0x20000000;
constexpr quint32 kRamEnd = 0x20005000;
constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kLoop = 0x20000200;
// kLoop: addi t0, t0, 1; addi t1, t1, 1; j kLoop
const char *const kLoopCode = "93821200 13031300 6ff09fff";

// The algorithm image's descriptor words the host uses.
constexpr quint32 kAlgoEntry = 0x20000000;
constexpr quint32 kAlgoReturn = 0x20000008;
constexpr quint32 kAlgoParams = 0x20000540;
constexpr quint32 kAlgoBuffer = 0x20000600;

// One DMI scan of a 7-bit address: op | data << 2, then (address << 2) | (data >> 30).
QByteArray dmiScan(quint8 op, quint32 data, quint32 address)
{
    QByteArray scan = u32(op | data << 2);
    const quint16 high = quint16(address << 2 | data >> 30);
    scan.append(char(high & 0xFF));
    scan.append(char(high >> 8));
    return scan;
}

// An extended transfer of units of kind 14 (instruction, data shifted and captured).
QByteArray transfer(int width, const QList<QPair<quint8, QByteArray>> &units)
{
    QByteArray bytes(1, char(0x05));
    bytes.append(char(units.size() & 0xFF));
    bytes.append(char(units.size() >> 8));
    bytes.append(char(width));
    bytes.append(hex("00 00000000"));
    for (const auto &unit : units) {
        bytes.append(char(0x0E));
        bytes.append(char(unit.first));
        bytes.append(unit.second);
    }
    return bytes;
}

QByteArray configure(quint8 dataLength)
{
    return hex("1305") + QByteArray(1, char(dataLength)) + hex("000000000000 00000000 0005");
}

QByteArray readFile(const QString &relativePath)
{
    QFile file(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(relativePath));
    return file.readAll();
}

QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    for (quint32 v : values)
        bytes += u32(v);
    return bytes;
}

} // namespace

class TestSimRiscvProbe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void partFileErrors_data();
    void partFileErrors();
    void algorithmImageLayout();

    void idcodeAndDtmcs();
    void dmcontrolHaltShowsInTheNextCapture();
    void scanLengthFollowsTheConfiguration();
    void memoryRoundTrips_data();
    void memoryRoundTrips();
    void abstractautoBlockRead();
    void commandErrors_data();
    void commandErrors();
    void registersThroughAbstractCommandsAndProbe();
    void triggerStopsALoop();
    void ebreakAndDcsrStep();
    void triggerEnumeration_data();
    void triggerEnumeration();
    void resetHaltRequestHaltsAtTheVector_data();
    void resetHaltRequestHaltsAtTheVector();
    void debugModuleStateAndKnobs();
    void systemBusAccess();
    void algorithmProgramsErasesAndComputesCrc();
    void busWritesCannotProgramFlash();
    void neverReturningAlgorithmKeepsRunning();
    void injectedDmiErrorShowsInTheCapture_data();
    void injectedDmiErrorShowsInTheCapture();

private:
    // Starts a probe with the RISC-V part behind port 10, changed by tweak, and connects one
    // debug link to it.
    bool startProbe(const std::function<void(SimRiscvPartDescription &)> &tweak = {});
    QByteArray exchange(const QByteArray &request);
    // Connects port 10, resets the TAP, configures 32-bit scans, reads dtmcs, then configures
    // scans of abits + 34 bits and activates the debug module.
    void connectDebugTransport();
    void dmiWrite(quint32 address, quint32 value);
    quint32 dmiRead(quint32 address, quint8 *status = nullptr);
    quint32 abstractcs() { return dmiRead(kAbstractCs); }
    void halt();
    bool pollHalted(int polls = 200);
    void writeMemory(quint32 address, const QByteArray &bytes);
    QByteArray readMemoryWords(quint32 address, int count);
    void writeRegister(quint32 regno, quint32 value);
    quint32 probeReadRegister(quint32 regno, quint8 expectedStatus = 0);
    void loadAlgorithm(const QString &image);
    // Writes the parameter block, starts the algorithm with the 17-byte 0x84 and waits for the
    // halt at its return address, then steps once as the host does. Returns the result word.
    quint32 runAlgorithm(quint32 command, quint32 arg1, quint32 arg2, quint32 result);

    std::unique_ptr<SimNetworkHost> m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimRiscvAdapterCommands> m_riscv;
    std::unique_ptr<SimTestClient> m_client;
};

void TestSimRiscvProbe::init()
{
    m_host = std::make_unique<SimNetworkHost>();
    QVERIFY(startProbe());
}

void TestSimRiscvProbe::cleanup()
{
    m_client.reset();
    m_host.reset();
    m_riscv.reset();
}

bool TestSimRiscvProbe::startProbe(const std::function<void(SimRiscvPartDescription &)> &tweak)
{
    m_client.reset();
    QString error;
    m_probe = m_host->startProbe(SimProbeSettings(), loopback("127.0.0.2"), &error);
    if (!m_probe) {
        qWarning("probe did not start: %s", qPrintable(error));
        return false;
    }
    SimRiscvPartDescription part;
    if (!SimRiscvPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/parts/simrv32.json"), part, &error)) {
        qWarning("part: %s", qPrintable(error));
        return false;
    }
    if (tweak)
        tweak(part);
    m_riscv = SimRiscvAdapterCommands::install(m_probe->core(), part);
    if (!m_riscv->withTarget([](SimRiscvTarget &t) { return t.isValid(); }))
        return false;
    m_client = std::make_unique<SimTestClient>();
    return m_client->connectTo(m_probe->address(), m_probe->debugPort());
}

QByteArray TestSimRiscvProbe::exchange(const QByteArray &request)
{
    m_client->send(request);
    return m_client->receive();
}

void TestSimRiscvProbe::connectDebugTransport()
{
    QCOMPARE(exchange(hex("020a")), hex("020a"));
    QCOMPARE(exchange(hex("140a") + QByteArray(20, char(0xFF))), hex("1400"));
    QCOMPARE(exchange(configure(32)), hex("1300"));
    // dtmcs: version 1, abits 7, idle 1.
    QCOMPARE(exchange(transfer(4, {{0x10, u32(0)}})), hex("050100 71100000"));
    QCOMPARE(exchange(configure(7 + 34)), hex("1300"));
    QCOMPARE(m_riscv->dataLength(), 41);
    dmiWrite(kDmControl, 0x00000001);
}

void TestSimRiscvProbe::dmiWrite(quint32 address, quint32 value)
{
    const QByteArray reply = exchange(transfer(6, {{0x11, dmiScan(2, value, address)}}));
    QCOMPARE(reply.size(), 9);
    QCOMPARE(reply.left(3), hex("050100"));
    // The capture holds the status of the previous operation: it succeeded.
    QCOMPARE(reply.at(3) & 3, 0);
}

quint32 TestSimRiscvProbe::dmiRead(quint32 address, quint8 *status)
{
    // A read scan, then a nop scan whose capture holds the read's status and data.
    const QByteArray reply = exchange(
            transfer(6, {{0x11, dmiScan(1, 0, address)}, {0x11, dmiScan(0, 0, address)}}));
    if (reply.size() != 15 || reply.left(3) != hex("050200"))
        return 0xBAD0BAD0;
    const quint32 low = qFromLittleEndian<quint32>(reply.constData() + 9);
    if (status)
        *status = quint8(low & 3);
    return low >> 2 | (quint32(quint8(reply.at(13))) & 3) << 30;
}

void TestSimRiscvProbe::halt()
{
    dmiWrite(kDmControl, 0x80000001);
    dmiWrite(kDmControl, 0x00000001);
}

bool TestSimRiscvProbe::pollHalted(int polls)
{
    for (int i = 0; i < polls; ++i)
        if (dmiRead(kDmStatus) & kAllHalted)
            return true;
    return false;
}

void TestSimRiscvProbe::writeMemory(quint32 address, const QByteArray &bytes)
{
    // Words with post-increment: the first by the command, the rest by abstractauto, in
    // packets of at most 100 scans.
    QCOMPARE(bytes.size() % 4, 0);
    dmiWrite(kData1, address);
    dmiWrite(kData0, qFromLittleEndian<quint32>(bytes.constData()));
    dmiWrite(kCommand, accessMemory(2, true, true));
    dmiWrite(kAbstractAuto, 1);
    QList<QPair<quint8, QByteArray>> units;
    for (int offset = 4; offset < bytes.size(); offset += 4) {
        units.append(
                {0x11, dmiScan(2, qFromLittleEndian<quint32>(bytes.constData() + offset), kData0)});
        if (units.size() == 100 || offset + 4 >= bytes.size()) {
            const QByteArray reply = exchange(transfer(6, units));
            QCOMPARE(reply.size(), 3 + 6 * units.size());
            units.clear();
        }
    }
    dmiWrite(kAbstractAuto, 0);
    QCOMPARE(abstractcs() & 0x700, 0u);
}

QByteArray TestSimRiscvProbe::readMemoryWords(quint32 address, int count)
{
    dmiWrite(kData1, address);
    dmiWrite(kCommand, accessMemory(2, false, true));
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i == count - 1)
            dmiWrite(kAbstractAuto, 0);
        else if (i == 0)
            dmiWrite(kAbstractAuto, 1);
        out += u32(dmiRead(kData0));
    }
    return out;
}

void TestSimRiscvProbe::writeRegister(quint32 regno, quint32 value)
{
    dmiWrite(kData0, value);
    dmiWrite(kCommand, accessRegister(regno, true));
    QCOMPARE(abstractcs() & 0x700, 0u);
}

quint32 TestSimRiscvProbe::probeReadRegister(quint32 regno, quint8 expectedStatus)
{
    const QByteArray reply = exchange(hex("80") + u32(regno));
    if (reply.size() != 8
        || reply.left(4) != QByteArray(1, char(0x80)) + char(expectedStatus) + hex("0000"))
        return 0xBAD0BAD0;
    return qFromLittleEndian<quint32>(reply.constData() + 4);
}

void TestSimRiscvProbe::loadAlgorithm(const QString &image)
{
    connectDebugTransport();
    halt();
    QVERIFY(pollHalted());
    writeMemory(kRam, readFile(QStringLiteral("flashalgo/") + image));
}

quint32 TestSimRiscvProbe::runAlgorithm(quint32 command, quint32 arg1, quint32 arg2, quint32 result)
{
    writeMemory(kAlgoParams, words({command, arg1, arg2, result}));
    // entry, sp = the end of RAM, gp = the descriptor's word at 0x528, ra = the return label.
    const QByteArray start = hex("84") + words({kAlgoEntry, kRamEnd, kAlgoParams, kAlgoReturn});
    if (start.size() != 17 || exchange(start) != hex("8400") || !pollHalted())
        return 0xBAD0BAD0;
    if (probeReadRegister(0x7B1) != kAlgoReturn)
        return 0xBAD0BAD1;
    // The host's step after the halt executes the ebreak, which halts the hart where it is.
    if (exchange(hex("860100")) != hex("8600") || probeReadRegister(0x7B1) != kAlgoReturn)
        return 0xBAD0BAD2;
    return qFromLittleEndian<quint32>(readMemoryWords(kAlgoParams + 12, 1).constData());
}

void TestSimRiscvProbe::partFileErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray ram = R"("ram": [{"base": "0x20000000", "size": "0x1000"}])";
    const QByteArray flash = R"("flash": {"base": 0, "size": "0x1000", "pageSize": 256,
        "sectors": [{"size": "0x400", "count": 4}]})";
    const auto part = [&](const char *extra) {
        return QByteArray(R"({"name": "X", )") + extra + ram + "," + flash + "}";
    };
    QTest::newRow("not JSON") << QByteArray("{");
    QTest::newRow("RAM not 4 KiB aligned") << QByteArray(
            R"({"name": "X", "ram": [{"base": "0x20000400", "size": "0x1000"}],)" + flash + "}");
    QTest::newRow("register in the flash controller's page")
            << part(R"("registers": [{"address": "0x5F000800"}], )");
    QTest::newRow("abits 31") << part(R"("dtm": {"abits": 31}, )");
    QTest::newRow("abits 0") << part(R"("dtm": {"abits": 0}, )");
    QTest::newRow("33 triggers") << part(R"("hart": {"triggers": 33}, )");
    QTest::newRow("odd reset vector") << part(R"("hart": {"resetVector": "0x101"}, )");
    QTest::newRow("version 16") << part(R"("debugModule": {"version": 16}, )");
}

void TestSimRiscvProbe::partFileErrors()
{
    QFETCH(QByteArray, json);
    SimRiscvPartDescription part;
    QString error;
    QVERIFY(!SimRiscvPartDescription::fromJson(json, part, &error));
    QVERIFY(!error.isEmpty());
}

void TestSimRiscvProbe::algorithmImageLayout()
{
    for (const char *name : {"simrv32_algo.bin", "simrv32_algo_noreturn.bin"}) {
        const QByteArray image = readFile(QStringLiteral("flashalgo/") + QLatin1String(name));
        QCOMPARE(image.size(), 0x540);
        const auto word = [&](int offset) {
            return qFromLittleEndian<quint32>(image.constData() + offset);
        };
        // load, buffer, entry, flash base, parameters, return, page, sector, valid; gp at 0x528.
        QCOMPARE(image.mid(0x500, 0x24),
                 words({kRam, kAlgoBuffer, kAlgoEntry, kFlash, kAlgoParams, kAlgoReturn, 256, 0x400,
                        1}));
        QCOMPARE(word(0x528), kAlgoParams);
        // ebreak at the return label.
        QCOMPARE(word(int(kAlgoReturn - kRam)), 0x00100073u);
    }
}

void TestSimRiscvProbe::idcodeAndDtmcs()
{
    QCOMPARE(exchange(hex("020a")), hex("020a"));
    QCOMPARE(exchange(hex("1600")), hex("1600 3d7c5b2a"));
    QCOMPARE(exchange(hex("1601")), hex("16ff 00000000"));
    // After a TAP reset the instruction register holds IDCODE: a data scan without an
    // instruction (request kind 2) captures the IDCODE.
    QCOMPARE(exchange(hex("140a") + QByteArray(20, char(0xFF))), hex("1400"));
    QCOMPARE(exchange(configure(32)), hex("1300"));
    QCOMPARE(exchange(hex("05 0100 04 00 00000000 02 00")), hex("050100 3d7c5b2a"));
    const QByteArray dtmcs = exchange(transfer(4, {{0x10, u32(0)}}));
    QCOMPARE(dtmcs, hex("050100 71100000"));
    QCOMPARE(qFromLittleEndian<quint32>(dtmcs.constData() + 3) >> 4 & 0x3F, 7u);
    // abits by knob: 6 address bits make a 40-bit dmi scan.
    m_riscv->withTarget([](SimRiscvTarget &t) { t.dtm().setAbits(6); });
    QCOMPARE(exchange(transfer(4, {{0x10, u32(0)}})), hex("050100 61100000"));
    QCOMPARE(exchange(configure(6 + 34)), hex("1300"));
    // dmstatus read at address 0x11, then a nop: op | data << 2, address from bit 34.
    const QByteArray reply
            = exchange(transfer(5, {{0x11, hex("01000000 44")}, {0x11, hex("00000000 44")}}));
    QCOMPARE(reply.size(), 3 + 2 * 5);
    QCOMPARE(quint8(reply.at(12)), quint8(0x44));
    QCOMPARE(qFromLittleEndian<quint32>(reply.constData() + 8) >> 2 & 0xF, 2u);
    // Writing dtmcs with 0 changes nothing.
    QCOMPARE(exchange(transfer(4, {{0x10, u32(0)}, {0x10, u32(0)}})),
             hex("050200 61100000 61100000"));
}

void TestSimRiscvProbe::dmcontrolHaltShowsInTheNextCapture()
{
    connectDebugTransport();
    QVERIFY(m_riscv->withTarget([](SimRiscvTarget &t) { return t.hart().isRunning(); }));
    // dmcontrol = haltreq | dmactive, then a dmstatus read and a nop. Captures: the state
    // before (the activating write to 0x10), the write's status, then dmstatus: version 2,
    // authenticated, anyhalted, allhalted, anyhavereset, allhavereset.
    QCOMPARE(exchange(transfer(6,
                               {{0x11, hex("06000000 4200")},
                                {0x11, dmiScan(1, 0, kDmStatus)},
                                {0x11, dmiScan(0, 0, kDmStatus)}})),
             hex("050300 00000000 4000 00000000 4000 080e3000 4400"));
    QCOMPARE(dmiRead(kHaltSum0), 1u);
    QCOMPARE(probeReadRegister(0x7B0) >> 6 & 7, 3u);
}

void TestSimRiscvProbe::scanLengthFollowsTheConfiguration()
{
    QCOMPARE(exchange(hex("020a")), hex("020a"));
    QCOMPARE(exchange(hex("140a") + QByteArray(20, char(0xFF))), hex("1400"));
    // Still configured for 32-bit data registers, the 41-bit dmi gets 32 bits: nothing comes
    // out past bit 31, and the write lands as a nop (op from bits the probe never sent).
    QCOMPARE(exchange(configure(32)), hex("1300"));
    QCOMPARE(exchange(transfer(6, {{0x11, hex("06000000 4200")}, {0x11, hex("06000000 4200")}})),
             hex("050200 00000000 0000 00000000 0000"));
    QVERIFY(m_riscv->withTarget([](SimRiscvTarget &t) { return t.hart().isRunning(); }));
    QCOMPARE(exchange(configure(41)), hex("1300"));
    QCOMPARE(dmiRead(kDmControl), 0u);
    dmiWrite(kDmControl, 0x80000001);
    QVERIFY(m_riscv->withTarget([](SimRiscvTarget &t) { return t.hart().isHalted(); }));
}

void TestSimRiscvProbe::memoryRoundTrips_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("sizeCode");
    QTest::addColumn<quint32>("value");
    QTest::newRow("byte at an odd address") << 0x20000101u << 0 << 0xA5u;
    QTest::newRow("half-word after it") << 0x20000102u << 1 << 0xBEEFu;
    QTest::newRow("word") << 0x20000104u << 2 << 0x12345678u;
    QTest::newRow("last byte of RAM") << 0x20004FFFu << 0 << 0x5Au;
}

void TestSimRiscvProbe::memoryRoundTrips()
{
    QFETCH(quint32, address);
    QFETCH(int, sizeCode);
    QFETCH(quint32, value);
    connectDebugTransport();
    // Bytes around the element keep their values.
    writeMemory(address & ~3u, u32(0x11223344));
    dmiWrite(kData1, address);
    dmiWrite(kData0, value | 0xFF000000u * (sizeCode < 2));
    dmiWrite(kCommand, accessMemory(sizeCode, true));
    QCOMPARE(abstractcs() & 0x700, 0u);
    dmiWrite(kData1, address);
    dmiWrite(kCommand, accessMemory(sizeCode, false));
    QCOMPARE(dmiRead(kData0), value);

    const int bytes = 1 << sizeCode;
    const QByteArray stored = m_riscv->withTarget([&](SimRiscvTarget &t) {
        QByteArray b(4, '\0');
        t.bus().readBytes(address & ~3u, reinterpret_cast<quint8 *>(b.data()), 4);
        return b;
    });
    QByteArray expected = u32(0x11223344);
    expected.replace(int(address & 3), bytes, u32(value).left(bytes));
    QCOMPARE(stored, expected);
}

void TestSimRiscvProbe::abstractautoBlockRead()
{
    connectDebugTransport();
    const QByteArray data = words({0x01020304, 0x11121314, 0x21222324, 0x31323334, 0x41424344});
    writeMemory(0x20000400, data);
    // One command, then every data0 read returns a word and starts the next read.
    dmiWrite(kData1, 0x20000400);
    dmiWrite(kAbstractAuto, 1);
    dmiWrite(kCommand, accessMemory(2, false, true));
    const QByteArray reply = exchange(transfer(6,
                                               {{0x11, dmiScan(1, 0, kData0)},
                                                {0x11, dmiScan(1, 0, kData0)},
                                                {0x11, dmiScan(1, 0, kData0)},
                                                {0x11, dmiScan(1, 0, kData0)},
                                                {0x11, dmiScan(0, 0, kData0)}}));
    QCOMPARE(reply.size(), 3 + 5 * 6);
    QByteArray values;
    for (int k = 1; k <= 4; ++k) {
        const quint32 low = qFromLittleEndian<quint32>(reply.constData() + 3 + 6 * k);
        values += u32(low >> 2 | (quint32(quint8(reply.at(3 + 6 * k + 4))) & 3) << 30);
    }
    QCOMPARE(values, data.left(16));
    dmiWrite(kAbstractAuto, 0);
    QCOMPARE(dmiRead(kData0), 0x41424344u);
    QCOMPARE(dmiRead(kData1), 0x20000414u);
    // The identity word the part description places at 0x1FFFF7E8.
    QCOMPARE(readMemoryWords(0x1FFFF7E8, 1), u32(0x52560132));
}

void TestSimRiscvProbe::commandErrors_data()
{
    QTest::addColumn<quint32>("data1");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<bool>("halted");
    QTest::addColumn<quint32>("cmderr");
    QTest::newRow("unmapped address") << 0x30000000u << accessMemory(2, false) << true << 3u;
    QTest::newRow("unaligned word") << 0x20000002u << accessMemory(2, false) << true << 3u;
    QTest::newRow("64-bit memory access") << kRam << accessMemory(3, false) << true << 2u;
    QTest::newRow("aarsize 3") << 0u << accessRegister(0x1005, false, 3) << true << 2u;
    QTest::newRow("register while running") << 0u << accessRegister(0x1005, true) << false << 4u;
    QTest::newRow("no such register") << 0u << accessRegister(0x1021, false) << true << 3u;
}

void TestSimRiscvProbe::commandErrors()
{
    QFETCH(quint32, data1);
    QFETCH(quint32, command);
    QFETCH(bool, halted);
    QFETCH(quint32, cmderr);
    connectDebugTransport();
    if (halted)
        halt();
    dmiWrite(kData1, data1);
    dmiWrite(kCommand, command);
    // abstractcs: datacount 2, cmderr in bits 10:8.
    QCOMPARE(abstractcs(), 2u | cmderr << 8);
    // A pending error blocks further commands until 0x700 clears it.
    dmiWrite(kData0, 0x55);
    dmiWrite(kData1, kRam + 0x300);
    dmiWrite(kCommand, accessMemory(2, true));
    QCOMPARE(abstractcs(), 2u | cmderr << 8);
    dmiWrite(kAbstractCs, 0x700);
    QCOMPARE(abstractcs(), 2u);
    dmiWrite(kCommand, accessMemory(2, true));
    QCOMPARE(abstractcs(), 2u);
    QCOMPARE(readMemoryWords(kRam + 0x300, 1), u32(0x55));
}

void TestSimRiscvProbe::registersThroughAbstractCommandsAndProbe()
{
    connectDebugTransport();
    // While the hart runs, register commands fail: cmderr 4 and a non-zero 0x80 status.
    dmiWrite(kData0, 0x1234);
    dmiWrite(kCommand, accessRegister(0x1005, true));
    QCOMPARE(abstractcs() >> 8 & 7, 4u);
    dmiWrite(kAbstractCs, 0x700);
    QCOMPARE(exchange(hex("80 05100000")), hex("80010000 00000000"));
    QCOMPARE(exchange(hex("81")), hex("81010000"));

    halt();
    QVERIFY(pollHalted());
    writeRegister(0x1005, 0xCAFEF00D);
    QCOMPARE(exchange(hex("80 05100000")), hex("80000000 0df0feca"));
    // The same register through an abstract read.
    dmiWrite(kCommand, accessRegister(0x1005, false));
    QCOMPARE(dmiRead(kData0), 0xCAFEF00Du);
    // x0 stays 0.
    writeRegister(0x1000, 0xFFFFFFFF);
    QCOMPARE(probeReadRegister(0x1000), 0u);

    // Read-all: x0-x31 and the pc, 33 words.
    writeRegister(0x7B1, kLoop);
    const QByteArray all = exchange(hex("81"));
    QCOMPARE(all.left(4), hex("81002100"));
    QCOMPARE(all.size(), 4 + 33 * 4);
    QCOMPARE(all.mid(4 + 5 * 4, 4), u32(0xCAFEF00D));
    QCOMPARE(all.mid(4 + 32 * 4, 4), u32(kLoop));
    // An unknown register number is refused.
    QCOMPARE(exchange(hex("80 34120000")).left(2), hex("8002"));
}

void TestSimRiscvProbe::triggerStopsALoop()
{
    connectDebugTransport();
    halt();
    QVERIFY(pollHalted());
    writeMemory(kLoop, hex(kLoopCode));
    writeRegister(0x1005, 0);
    writeRegister(0x1006, 0);
    writeRegister(0x7B1, kLoop);
    // Resume through dmcontrol.resumereq and let the loop run.
    dmiWrite(kDmControl, 0x40000001);
    QVERIFY(dmiRead(kDmStatus) & kAllRunning);
    QVERIFY(!(dmiRead(kDmStatus) & kAllHalted));

    // Trigger 0 on the second instruction: the hart stops before it executes.
    QCOMPARE(exchange(hex("82 00 04020020 00000000")), hex("8200"));
    QVERIFY(pollHalted());
    QCOMPARE(probeReadRegister(0x7B1), kLoop + 4);
    QCOMPARE(probeReadRegister(0x7B0) >> 6 & 7, 2u);
    // tdata1 of trigger 0: type 2, hit, enter debug mode, execute.
    QCOMPARE(probeReadRegister(0x7A0), 0u);
    const quint32 tdata1 = probeReadRegister(0x7A1);
    QCOMPARE(tdata1 >> 28, 2u);
    QVERIFY(tdata1 & (1u << 20));
    QCOMPARE(probeReadRegister(0x7A2), kLoop + 4);
    const quint32 t0 = probeReadRegister(0x1005);
    const quint32 t1 = probeReadRegister(0x1006);
    QCOMPARE(t0, t1 + 1);

    // Resuming on the trigger stops at once; freed, one step executes exactly one instruction.
    QCOMPARE(exchange(hex("860000")), hex("8600"));
    QVERIFY(pollHalted());
    QCOMPARE(probeReadRegister(0x7B1), kLoop + 4);
    QCOMPARE(probeReadRegister(0x1005), t0);
    QCOMPARE(probeReadRegister(0x1006), t1);
    QCOMPARE(exchange(hex("8300")), hex("8300"));
    QCOMPARE(exchange(hex("8300")), hex("8302"));
    QCOMPARE(exchange(hex("860101")), hex("8600"));
    QCOMPARE(probeReadRegister(0x7B1), kLoop + 8);
    QCOMPARE(probeReadRegister(0x7B0) >> 6 & 7, 4u);
    QCOMPARE(probeReadRegister(0x1006), t1 + 1);
    QCOMPARE(probeReadRegister(0x1005), t0);

    // Trigger indexes the part does not have, and addresses above 32 bits, are refused.
    QCOMPARE(exchange(hex("82 04 04020020 00000000")), hex("8202"));
    QCOMPARE(exchange(hex("82 00 04020020 01000000")), hex("8202"));
    // Stepping a running hart is refused.
    QCOMPARE(exchange(hex("860000")), hex("8600"));
    QCOMPARE(exchange(hex("860101")), hex("8601"));
}

void TestSimRiscvProbe::ebreakAndDcsrStep()
{
    connectDebugTransport();
    halt();
    QVERIFY(pollHalted());
    // addi t0, t0, 1; addi t1, t1, 1; ebreak
    writeMemory(kLoop, hex("93821200 13031300 73001000"));
    writeRegister(0x1005, 0);
    writeRegister(0x7B1, kLoop);
    // dcsr after reset: debug support 4, ebreakm, machine mode.
    QCOMPARE(probeReadRegister(0x7B0) & ~(7u << 6), 0x40008003u);
    // With ebreakm the ebreak enters debug mode before it executes: dpc on it, cause 1.
    dmiWrite(kDmControl, 0x40000001);
    QVERIFY(pollHalted());
    QCOMPARE(probeReadRegister(0x7B1), kLoop + 8);
    QCOMPARE(probeReadRegister(0x7B0) >> 6 & 7, 1u);
    QCOMPARE(probeReadRegister(0x1005), 1u);

    // dcsr.step: a resume executes one instruction and halts with cause 4.
    writeRegister(0x7B1, kLoop);
    writeRegister(0x7B0, 0x40008007);
    dmiWrite(kDmControl, 0x40000001);
    QVERIFY(pollHalted(1));
    QCOMPARE(probeReadRegister(0x7B1), kLoop + 4);
    QCOMPARE(probeReadRegister(0x7B0) >> 6 & 7, 4u);
    QCOMPARE(probeReadRegister(0x1005), 2u);

    // Without ebreakm the ebreak would trap, which this hart cannot: it stops fetching.
    writeRegister(0x7B0, 0x40000003);
    dmiWrite(kDmControl, 0x40000001);
    QVERIFY(!pollHalted(3));
    QVERIFY(dmiRead(kDmStatus) & kAllRunning);
    halt();
    QVERIFY(pollHalted(1));
    QCOMPARE(probeReadRegister(0x7B1), kLoop + 8);
}

void TestSimRiscvProbe::triggerEnumeration_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("address match triggers") << 2;
    QTest::newRow("instruction count triggers") << 4;
}

void TestSimRiscvProbe::triggerEnumeration()
{
    // As a debugger finds the triggers: tselect written and read back until it differs, the type
    // in tdata1 bits 31:28.
    QFETCH(int, type);
    QVERIFY(startProbe([&](SimRiscvPartDescription &part) { part.triggerType = type; }));
    connectDebugTransport();
    halt();
    QVERIFY(pollHalted());
    for (quint32 index = 0; index < 4; ++index) {
        writeRegister(0x7A0, index);
        QCOMPARE(probeReadRegister(0x7A0), index);
        QCOMPARE(probeReadRegister(0x7A1) >> 28, quint32(type));
    }
    writeRegister(0x7A0, 4);
    QCOMPARE(probeReadRegister(0x7A0), 3u);
    // Only a type 2 trigger takes a breakpoint.
    QCOMPARE(exchange(hex("82 01 00010020 00000000")), type == 2 ? hex("8200") : hex("8202"));
    QCOMPARE(exchange(hex("8301")), type == 2 ? hex("8300") : hex("8302"));
}

void TestSimRiscvProbe::resetHaltRequestHaltsAtTheVector_data()
{
    QTest::addColumn<bool>("ndmreset");
    QTest::newRow("reset line") << false;
    QTest::newRow("dmcontrol.ndmreset") << true;
}

void TestSimRiscvProbe::resetHaltRequestHaltsAtTheVector()
{
    QFETCH(bool, ndmreset);
    connectDebugTransport();
    halt();
    QVERIFY(pollHalted());
    writeRegister(0x1005, 0x77);
    // The flash controller unlocked (STATUS.LOCKED, bit 2, clear) before the reset.
    writeMemory(0x5F000000, u32(SimFlashController::kKey1));
    writeMemory(0x5F000000, u32(SimFlashController::kKey2));
    QCOMPARE(readMemoryWords(0x5F000018, 1), u32(0));
    dmiWrite(kData0, 0x600DF00D);
    // setresethaltreq, then a reset pulse.
    dmiWrite(kDmControl, 0x00000009);
    const auto pulse = [&](bool asserted) {
        if (ndmreset)
            dmiWrite(kDmControl, asserted ? 0x00000003 : 0x00000001);
        else
            QCOMPARE(exchange(asserted ? hex("0a01") : hex("0a00000000")), hex("0a0000"));
    };
    pulse(true);
    QCOMPARE(dmiRead(kDmStatus) & 0x3F00, 0x3000u); // anyunavail, allunavail
    pulse(false);
    QVERIFY(pollHalted(1));
    QCOMPARE(probeReadRegister(0x7B1), kFlash);
    QCOMPARE(probeReadRegister(0x7B0) >> 6 & 7, 5u);
    QCOMPARE(probeReadRegister(0x1005), 0u);
    // The part's peripherals reset with the hart.
    QCOMPARE(dmiRead(kData0), 0x600DF00Du);
    QCOMPARE(readMemoryWords(0x5F000018, 1), u32(SimFlashController::kStatusLocked));
    // The debug module kept its state; havereset shows until acknowledged.
    QCOMPARE(dmiRead(kDmControl), 0x00000001u);
    QCOMPARE(dmiRead(kDmStatus) & 0xC0000, 0xC0000u);
    dmiWrite(kDmControl, 0x10000001);
    QCOMPARE(dmiRead(kDmStatus) & 0xC0000, 0u);

    // With clrresethaltreq the next pulse lets the hart run.
    dmiWrite(kDmControl, 0x00000005);
    pulse(true);
    pulse(false);
    QVERIFY(dmiRead(kDmStatus) & kAllRunning);
}

void TestSimRiscvProbe::debugModuleStateAndKnobs()
{
    connectDebugTransport();
    // dmactive low resets the module and keeps it from taking anything else.
    dmiWrite(kData0, 0x1234);
    dmiWrite(kAbstractAuto, 1);
    dmiWrite(kDmControl, 0);
    dmiWrite(kData0, 0x5678);
    QCOMPARE(dmiRead(kData0), 0u);
    dmiWrite(kDmControl, 1);
    QCOMPARE(dmiRead(kAbstractAuto), 0u);

    // hartsel reads back as written; a hart other than 0 does not exist.
    dmiWrite(kDmControl, 0x00010001);
    QCOMPARE(dmiRead(kDmControl), 0x00010001u);
    QCOMPARE(dmiRead(kDmStatus) & 0xCF00, 0xC000u);
    QCOMPARE(dmiRead(kHaltSum0), 0u);
    dmiWrite(kDmControl, 1);

    // dmstatus.version by knob: 0.13, 0.11, none.
    for (int version : {2, 1, 0}) {
        m_riscv->withTarget([&](SimRiscvTarget &t) { t.debugModule().setVersion(version); });
        QCOMPARE(dmiRead(kDmStatus) & 0xF, quint32(version));
    }

    // abstractcs.busy by knob: a command written while busy fails with cmderr 1.
    halt();
    m_riscv->withTarget([](SimRiscvTarget &t) { t.debugModule().setBusyReads(1); });
    dmiWrite(kCommand, accessRegister(0x1005, false));
    dmiWrite(kCommand, accessRegister(0x1005, false));
    QCOMPARE(abstractcs(), 2u | 1u << 12 | 1u << 8);
    QCOMPARE(abstractcs(), 2u | 1u << 8);
}

void TestSimRiscvProbe::systemBusAccess()
{
    connectDebugTransport();
    // sbversion 1, sbaccess 2, sbasize 32, 8/16/32-bit accesses.
    QCOMPARE(dmiRead(kSbcs), 0x20040407u);
    // Two words written with auto-increment, read back with read-on-address and read-on-data.
    dmiWrite(kSbcs, 0x00050000);
    dmiWrite(kSbAddress0, kRam + 0x800);
    dmiWrite(kSbData0, 0xA1A2A3A4);
    dmiWrite(kSbData0, 0xB1B2B3B4);
    QCOMPARE(dmiRead(kSbAddress0), kRam + 0x808);
    dmiWrite(kSbcs, 0x00158000);
    dmiWrite(kSbAddress0, kRam + 0x800);
    QCOMPARE(dmiRead(kSbData0), 0xA1A2A3A4u);
    QCOMPARE(dmiRead(kSbData0), 0xB1B2B3B4u);
    // One byte; then an unaligned word and an unmapped address leave sberror until cleared.
    dmiWrite(kSbcs, 0x00100000);
    dmiWrite(kSbAddress0, kRam + 0x801);
    QCOMPARE(dmiRead(kSbData0), 0xA3u);
    dmiWrite(kSbcs, 0x00140000);
    dmiWrite(kSbAddress0, kRam + 0x802);
    QCOMPARE(dmiRead(kSbcs) >> 12 & 7, 3u);
    dmiWrite(kSbcs, 0x00147000);
    dmiWrite(kSbAddress0, 0x30000000);
    QCOMPARE(dmiRead(kSbcs) >> 12 & 7, 2u);
    // Nor can the system bus program flash.
    dmiWrite(kSbcs, 0x00047000);
    dmiWrite(kSbAddress0, kFlash);
    dmiWrite(kSbData0, 0);
    QCOMPARE(dmiRead(kSbcs) >> 12 & 7, 2u);
}

void TestSimRiscvProbe::algorithmProgramsErasesAndComputesCrc()
{
    loadAlgorithm(QStringLiteral("simrv32_algo.bin"));
    QCOMPARE(runAlgorithm(0, 0, 0, 0xDEAD), 0u);

    // Program two pages at flash offset 0x400 from the RAM buffer.
    QByteArray data;
    for (int i = 0; i < 512; ++i)
        data.append(char((i * 7 + 3) & 0xFF));
    writeMemory(kAlgoBuffer, data);
    QCOMPARE(runAlgorithm(1, 2, kFlash + 0x400, 0xDEAD), 0u);
    const QByteArray flash
            = m_riscv->withTarget([](SimRiscvTarget &t) { return t.flashContents(); });
    QCOMPARE(flash.mid(0x400, 512), data);
    QCOMPARE(flash.left(0x400), QByteArray(0x400, char(0xFF)));

    // CRC of "abc" in RAM: reflected 0xEDB88320, register from 0, result complemented.
    writeMemory(kAlgoBuffer, QByteArray("abc") + '\0');
    QCOMPARE(runAlgorithm(4, 3, kAlgoBuffer, 0), 0x359A672Fu);

    // Erase the sector at offset 0x400.
    QCOMPARE(runAlgorithm(2, 0, 0x400, 0xDEAD), 0u);
    QCOMPARE(m_riscv->withTarget([](SimRiscvTarget &t) { return t.flashContents(); }),
             QByteArray(0x10000, char(0xFF)));
}

void TestSimRiscvProbe::busWritesCannotProgramFlash()
{
    connectDebugTransport();
    halt();
    QVERIFY(pollHalted());
    dmiWrite(kData1, kFlash + 0x10);
    dmiWrite(kData0, 0);
    dmiWrite(kCommand, accessMemory(2, true));
    QCOMPARE(abstractcs() >> 8 & 7, 3u);
    dmiWrite(kAbstractCs, 0x700);
    // Nor can the hart: lui t0, 0x8000; sw t0, 0(t0); j . stops at the store.
    writeMemory(kLoop, hex("b7020008 23a05200 6f000000"));
    writeRegister(0x7B1, kLoop);
    QCOMPARE(exchange(hex("860000")), hex("8600"));
    QVERIFY(!pollHalted(3));
    halt();
    QVERIFY(pollHalted(1));
    QCOMPARE(probeReadRegister(0x7B1), kLoop + 4);
    QCOMPARE(m_riscv->withTarget([](SimRiscvTarget &t) { return t.flashContents(); }),
             QByteArray(0x10000, char(0xFF)));
    QCOMPARE(m_riscv->withTarget(
                     [](SimRiscvTarget &t) { return t.flashController().commandCount(); }),
             0);
}

void TestSimRiscvProbe::neverReturningAlgorithmKeepsRunning()
{
    loadAlgorithm(QStringLiteral("simrv32_algo_noreturn.bin"));
    writeMemory(kAlgoParams, words({0, 0, 0, 0xDEAD}));
    QCOMPARE(exchange(hex("84") + words({kAlgoEntry, kRamEnd, kAlgoParams, kAlgoReturn})),
             hex("8400"));
    QVERIFY(!pollHalted(50));
    QVERIFY(dmiRead(kDmStatus) & kAllRunning);
    QCOMPARE(readMemoryWords(kAlgoParams + 12, 1), u32(0xDEAD));
    // A halt request still stops it, inside the algorithm.
    halt();
    QVERIFY(pollHalted(1));
    const quint32 dpc = probeReadRegister(0x7B1);
    QVERIFY(dpc >= kAlgoEntry && dpc < kAlgoEntry + 0x500 && dpc != kAlgoReturn);
}

void TestSimRiscvProbe::injectedDmiErrorShowsInTheCapture_data()
{
    QTest::addColumn<quint8>("status");
    QTest::newRow("busy") << quint8(SimRiscvDtm::StatusBusy);
    QTest::newRow("failed") << quint8(SimRiscvDtm::StatusFailed);
}

void TestSimRiscvProbe::injectedDmiErrorShowsInTheCapture()
{
    QFETCH(quint8, status);
    connectDebugTransport();
    dmiWrite(kData0, 0x1111);
    m_riscv->withTarget([&](SimRiscvTarget &t) { t.dtm().injectDmiStatus(1, status); });
    // The write is not performed; the next capture shows the status, and it stays.
    dmiWrite(kData0, 0x2222);
    quint8 op = 0;
    dmiRead(kData0, &op);
    QCOMPARE(op, status);
    QCOMPARE(exchange(transfer(4, {{0x10, u32(0)}})).mid(3), u32(0x1071 | quint32(status) << 10));
    // dtmcs.dmireset clears it.
    QCOMPARE(exchange(transfer(4, {{0x10, u32(1u << 16)}})).size(), 7);
    QCOMPARE(dmiRead(kData0, &op), 0x1111u);
    QCOMPARE(op, quint8(0));
}

QTEST_GUILESS_MAIN(TestSimRiscvProbe)
#include "tst_simriscvprobe.moc"

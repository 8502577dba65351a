// The ARM ports of the simulated probe over framed TCP: debug port and memory access through
// DAP_Transfer and DAP_TransferBlock on SWD and JTAG, the probe's register and algorithm
// commands, SWO, WAIT and FAULT injection, and the interface lock and port between two links.
#include "simarmadaptercommands.h"
#include "simarmdebugport.h"
#include "simbus.h"
#include "simcortexmcore.h"
#include "simflashcontroller.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simtestbytes.h"
#include "simtestclient.h"
#include "simtestdebugger.h"

#include <QtEndian>
#include <QtTest>

namespace {

// DAP_Transfer request bytes.
QByteArray dpRead(quint8 a)
{
    return QByteArray(1, char(0x02 | a));
}
QByteArray dpWrite(quint8 a, quint32 value)
{
    return QByteArray(1, char(a)) + u32(value);
}
QByteArray apRead(quint8 a)
{
    return QByteArray(1, char(0x03 | a));
}
QByteArray apWrite(quint8 a, quint32 value)
{
    return QByteArray(1, char(0x01 | a)) + u32(value);
}
QByteArray transfer(int count, const QByteArray &requests)
{
    return hex("0500") + QByteArray(1, char(count)) + requests;
}

// TAR = address with 32-bit auto-incrementing CSW, AP 0 bank 0.
QByteArray memorySetup(quint32 address)
{
    return dpWrite(0x8, 0) + apWrite(0x0, 0x23000052) + apWrite(0x4, address);
}

QByteArray blockRequest(quint8 request, int count, const QByteArray &words = {})
{
    QByteArray bytes = hex("0600");
    bytes.append(char(count & 0xFF));
    bytes.append(char(count >> 8));
    bytes.append(char(request));
    return bytes + words;
}

// SWJ sequences (12 bits bytes).
const QByteArray kJtagToSwd = hex("1248 ffffffffffffff 9ee7");
const QByteArray kSwdToJtag = hex("1248 ffffffffffffff 3ce7");
const QByteArray kLineReset = hex("1240 ffffffffffffff 00");

QByteArray wordsOf(int count, quint32 seed)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += u32(seed + quint32(i) * 0x01010101u);
    return bytes;
}

} // namespace

class TestSimArmProbe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void debugPortAnswersOnlyAfterItsSequences_data();
    void debugPortAnswersOnlyAfterItsSequences();
    void memoryOverSwdAndJtag_data();
    void memoryOverSwdAndJtag();
    void jtagConfigureIsCheckedAgainstTheChain();
    void stm32PartIdentityOverSwdAndJtag_data();
    void stm32PartIdentityOverSwdAndJtag();
    void busWriteCannotProgramFlash_data();
    void busWriteCannotProgramFlash();
    void registerReadsNeedAHaltedCore();
    void algorithmStartProgramsFlashAndComputesCrc_data();
    void algorithmStartProgramsFlashAndComputesCrc();
    void waitAndFaultInjection();
    void interfaceLockBetweenTwoLinks();
    void swoSetupAndRead();
    void swoOnALinkWithoutAPort();

private:
    // Starts a probe with an ARM part behind ports 1 and 2 and connects one debug link.
    bool startProbe(const QString &part = QStringLiteral("simcm4"));
    QByteArray exchange(const QByteArray &request, SimTestClient *client = nullptr);
    // Brings the debug port's line into SWD (port 1) or JTAG (port 2).
    void selectLine(int port, SimTestClient *client = nullptr);
    // Connects port 1 (SWD, with the JTAG-to-SWD switch) or 2 (JTAG with IR chain and IDCODE)
    // and powers up the debug domain.
    void connectAndPowerUp(int port);
    quint32 readWord(quint32 address);
    void haltCore();
    // Halts the core with a program in RAM that writes to the stimulus ports 0 and 1 and stops at
    // a BKPT, and switches the ITM on.
    void loadItmProgram();

    std::unique_ptr<SimNetworkHost> m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimArmAdapterCommands> m_arm;
    SimPartDescription m_part;
    std::unique_ptr<SimTestClient> m_client;
};

void TestSimArmProbe::init()
{
    m_host = std::make_unique<SimNetworkHost>();
}

void TestSimArmProbe::cleanup()
{
    m_client.reset();
    m_host.reset();
    m_arm.reset();
}

bool TestSimArmProbe::startProbe(const QString &part)
{
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    QString error;
    m_probe = m_host->startProbe(SimProbeSettings(), endpoint, &error);
    if (!m_probe) {
        qWarning("probe did not start: %s", qPrintable(error));
        return false;
    }
    m_part = SimTestDebugger::loadPart(part);
    m_arm = SimArmAdapterCommands::install(m_probe->core(), m_part);
    m_client = std::make_unique<SimTestClient>();
    return m_client->connectTo(m_probe->address(), m_probe->debugPort());
}

QByteArray TestSimArmProbe::exchange(const QByteArray &request, SimTestClient *client)
{
    SimTestClient *c = client ? client : m_client.get();
    c->send(request);
    return c->receive();
}

void TestSimArmProbe::selectLine(int port, SimTestClient *client)
{
    if (port == 1) {
        // At least 50 ones and the JTAG-to-SWD select sequence, then a line reset and idle.
        QCOMPARE(exchange(kJtagToSwd, client), hex("1200"));
        QCOMPARE(exchange(kLineReset, client), hex("1200"));
    } else {
        // The SWD-to-JTAG select sequence, then a TAP reset (at least 5 ones).
        QCOMPARE(exchange(kSwdToJtag, client), hex("1200"));
        QCOMPARE(exchange(hex("1208 ff"), client), hex("1200"));
    }
}

void TestSimArmProbe::connectAndPowerUp(int port)
{
    const QByteArray connect = hex("02") + char(port);
    QCOMPARE(exchange(connect), connect);
    selectLine(port);
    if (port == 1) {
        QCOMPARE(exchange(hex("1300")), hex("1300"));
    } else {
        // The part's whole scan chain: device count, then each instruction register length.
        QCOMPARE(exchange(hex("15") + char(m_part.jtagIrLengths.size()) + m_part.jtagIrLengths),
                 hex("1500"));
        QCOMPARE(exchange(hex("1600")), hex("16007704a04b"));
    }
    // DPIDR, as the last packet of a batch.
    QCOMPARE(exchange(hex("05000102")), hex("05010177 14a02b"));
    // ABORT 0x1E, CTRL/STAT = CSYSPWRUPREQ | CDBGPWRUPREQ, then read the acknowledges.
    QCOMPARE(exchange(transfer(3, dpWrite(0x0, 0x1E) + dpWrite(0x4, 0x50000000) + dpRead(0x4))),
             hex("05030100 0000f0"));
}

quint32 TestSimArmProbe::readWord(quint32 address)
{
    const QByteArray reply = exchange(transfer(4, memorySetup(address) + apRead(0xC)));
    if (reply.size() != 7 || reply.left(3) != hex("050401"))
        return 0xBAD0BAD0;
    return qFromLittleEndian<quint32>(reply.constData() + 3);
}

void TestSimArmProbe::haltCore()
{
    QCOMPARE(exchange(transfer(4, memorySetup(SimCortexMCore::kDhcsr) + apWrite(0xC, 0xA05F0003))),
             hex("050401"));
}

void TestSimArmProbe::debugPortAnswersOnlyAfterItsSequences_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QList<QByteArray>>("sequences");
    QTest::addColumn<QByteArray>("dpidrReply");
    const QByteArray ok = hex("05010177 14a02b");
    // A line in the wrong state leaves the acknowledge undriven: 0b111, nothing executed.
    const QByteArray noAck = hex("050007");
    const QByteArray tapReset = hex("1208 ff");
    QTest::newRow("SWD: no sequence") << 1 << QList<QByteArray>{} << noAck;
    QTest::newRow("SWD: switch without line reset") << 1 << QList<QByteArray>{kJtagToSwd} << noAck;
    QTest::newRow("SWD: line reset before the switch only")
            << 1 << QList<QByteArray>{kLineReset, kJtagToSwd} << noAck;
    QTest::newRow("SWD: switch and line reset") << 1 << QList<QByteArray>{kJtagToSwd, kLineReset}
                                               << ok;
    QTest::newRow("SWD: back to JTAG") << 1
                                       << QList<QByteArray>{kJtagToSwd, kLineReset, kSwdToJtag,
                                                            tapReset}
                                       << noAck;
    QTest::newRow("JTAG: no TAP reset yet") << 2 << QList<QByteArray>{} << noAck;
    QTest::newRow("JTAG: TAP reset") << 2 << QList<QByteArray>{tapReset} << ok;
    QTest::newRow("JTAG: line switched to SWD") << 2 << QList<QByteArray>{kJtagToSwd, kLineReset}
                                                << noAck;
    QTest::newRow("JTAG: switched back, TAP reset")
            << 2 << QList<QByteArray>{kJtagToSwd, kLineReset, kSwdToJtag, tapReset} << ok;
}

void TestSimArmProbe::debugPortAnswersOnlyAfterItsSequences()
{
    QFETCH(int, port);
    QFETCH(QList<QByteArray>, sequences);
    QFETCH(QByteArray, dpidrReply);
    QVERIFY(startProbe());
    const QByteArray connect = hex("02") + char(port);
    QCOMPARE(exchange(connect), connect);
    for (const QByteArray &sequence : sequences)
        QCOMPARE(exchange(sequence), hex("1200"));
    QCOMPARE(exchange(hex("05000102")), dpidrReply);
    QCOMPARE(exchange(hex("06000100 02")), dpidrReply.size() == 3 ? hex("06000007")
                                                                   : hex("060100 01 7714a02b"));
    // The bit count must match the bytes sent (0 stands for 256 bits); a mismatch is refused
    // and clocks nothing.
    QCOMPARE(exchange(hex("1248 ffffffffffffff")), hex("12ff"));
    QCOMPARE(exchange(hex("1209 ff")), hex("12ff"));
    QCOMPARE(exchange(hex("1200") + QByteArray(32, char(0xFF))), hex("1200"));
}

void TestSimArmProbe::memoryOverSwdAndJtag_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("SWD") << 1;
    QTest::newRow("JTAG") << 2;
}

void TestSimArmProbe::memoryOverSwdAndJtag()
{
    QFETCH(int, port);
    QVERIFY(startProbe());
    connectAndPowerUp(port);

    // One word through SELECT, CSW, TAR and DRW, then read back.
    QCOMPARE(exchange(transfer(4, memorySetup(0x20000100) + apWrite(0xC, 0xDEADBEEF))),
             hex("050401"));
    QCOMPARE(exchange(transfer(4, memorySetup(0x20000100) + apRead(0xC))), hex("050401efbeadde"));

    // 300 words from 0x20000F00: the 4 KiB TAR boundary at 0x20001000 is crossed after 64
    // words, and the rest wraps to 0x20000000 as on hardware.
    const QByteArray words = wordsOf(300, 0x10203040);
    QCOMPARE(exchange(transfer(3, memorySetup(0x20000F00))), hex("050301"));
    QCOMPARE(exchange(blockRequest(0x0D, 300, words)), hex("062c0101"));
    QCOMPARE(exchange(transfer(3, memorySetup(0x20000F00))), hex("050301"));
    QCOMPARE(exchange(blockRequest(0x0F, 300)), hex("062c0101") + words);
    QCOMPARE(readWord(0x20000000), qFromLittleEndian<quint32>(words.constData() + 64 * 4));
    QCOMPARE(readWord(0x20001000), 0u);

    // The same range split at the boundary lands where it belongs.
    QCOMPARE(exchange(transfer(3, memorySetup(0x20000F00))), hex("050301"));
    QCOMPARE(exchange(blockRequest(0x0D, 64, words.left(256))), hex("06400001"));
    QCOMPARE(exchange(transfer(3, memorySetup(0x20001000))), hex("050301"));
    QCOMPARE(exchange(blockRequest(0x0D, 236, words.mid(256))), hex("06ec0001"));
    QCOMPARE(readWord(0x20001000), qFromLittleEndian<quint32>(words.constData() + 64 * 4));
    const QByteArray ram = m_arm->withTarget([](SimArmTarget &target) {
        QByteArray bytes(1200, '\0');
        target.bus().readBytes(0x20000F00, reinterpret_cast<quint8 *>(bytes.data()), 1200);
        return bytes;
    });
    QCOMPARE(ram, words);
}

void TestSimArmProbe::jtagConfigureIsCheckedAgainstTheChain()
{
    QVERIFY(startProbe(QStringLiteral("simcm0")));
    QCOMPARE(exchange(hex("0202")), hex("0202"));
    QCOMPARE(exchange(hex("150104")), hex("15ff"));
    QCOMPARE(exchange(hex("15020405")), hex("1500"));
    QCOMPARE(exchange(hex("1601")), hex("16ff00000000"));
    QCOMPARE(exchange(hex("1600")), hex("1600770 4a04b")); // part's JTAG-DP IDCODE 0x4BA00477
}

void TestSimArmProbe::stm32PartIdentityOverSwdAndJtag_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("SWD") << 1;
    QTest::newRow("JTAG") << 2;
}

void TestSimArmProbe::stm32PartIdentityOverSwdAndJtag()
{
    QFETCH(int, port);
    QVERIFY(startProbe(QStringLiteral("simstm32")));
    // The debug TAP is followed by a boundary-scan TAP, as on the STM32 parts.
    QCOMPARE(m_part.jtagIrLengths, hex("0405"));
    connectAndPowerUp(port);
    // DBGMCU_IDCODE: revision 0x1007, device 0x413 in bits 11:0.
    QCOMPARE(readWord(0xE0042000), 0x10076413u);
    // The flash size in KiB is the half-word at 0x1FFF7A22: 64 KiB.
    QCOMPARE(readWord(0x1FFF7A20) >> 16, 0x40u);
    QCOMPARE(m_part.flash.size, 0x40u * 1024);
}

void TestSimArmProbe::busWriteCannotProgramFlash_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("writeReply");
    // SWD answers the failed write FAULT; a JTAG-DP has no FAULT and answers OK.
    QTest::newRow("SWD") << 1 << hex("050304");
    QTest::newRow("JTAG") << 2 << hex("050401");
}

void TestSimArmProbe::busWriteCannotProgramFlash()
{
    QFETCH(int, port);
    QFETCH(QByteArray, writeReply);
    QVERIFY(startProbe());
    connectAndPowerUp(port);
    QCOMPARE(exchange(transfer(4, memorySetup(0x00000200) + apWrite(0xC, 0x12345678))),
             writeReply);
    // STICKYERR stands either way, and is cleared the port's way.
    QCOMPARE(exchange(transfer(1, dpRead(0x4))), hex("05010120 0000f0"));
    if (port == 1)
        QCOMPARE(exchange(hex("0800 1e000000")), hex("0800"));
    else
        QCOMPARE(exchange(transfer(1, dpWrite(0x4, 0x50000020))), hex("050101"));
    QCOMPARE(readWord(0x00000200), 0xFFFFFFFFu);
}

void TestSimArmProbe::registerReadsNeedAHaltedCore()
{
    QVERIFY(startProbe());
    connectAndPowerUp(1);
    // The part's flash is blank: after power-on the core locked up fetching from 0xFFFFFFFE.
    QCOMPARE(exchange(hex("80 0f000000")), hex("80010000 00000000"));
    QCOMPARE(exchange(hex("81")), hex("81010000"));

    haltCore();
    // Registers through DCRSR/DCRDR: r3 = 0x33, PC = 0x20000000.
    const auto writeRegister = [](quint32 regsel, quint32 value) {
        return transfer(6,
                        memorySetup(SimCortexMCore::kDcrdr) + apWrite(0xC, value)
                                + apWrite(0x4, SimCortexMCore::kDcrsr)
                                + apWrite(0xC, 0x00010000 | regsel));
    };
    QCOMPARE(exchange(writeRegister(3, 0x33)), hex("050601"));
    QCOMPARE(exchange(writeRegister(15, 0x20000000)), hex("050601"));
    QCOMPARE(exchange(hex("80 03000000")), hex("80000000 33000000"));
    QCOMPARE(exchange(hex("80 0f000000")), hex("80000000 00000020"));

    const QByteArray all = exchange(hex("81"));
    QCOMPARE(all.left(4), hex("81001900"));
    QCOMPARE(all.size(), 4 + 25 * 4);
    QCOMPARE(qFromLittleEndian<quint32>(all.constData() + 4 + 3 * 4), 0x33u);
    QCOMPARE(qFromLittleEndian<quint32>(all.constData() + 4 + 15 * 4), 0x20000000u);
}

void TestSimArmProbe::algorithmStartProgramsFlashAndComputesCrc_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("algorithm");
    QTest::newRow("simcm4") << "simcm4" << "flashalgo/simcm4_algo.bin";
    QTest::newRow("STM32-like part, flash at 0x08000000, mixed sectors")
            << "simstm32" << "packs/simstm32_algo.bin";
}

void TestSimArmProbe::algorithmStartProgramsFlashAndComputesCrc()
{
    QFETCH(QString, part);
    QFETCH(QString, algorithm);
    QVERIFY(startProbe(part));
    connectAndPowerUp(1);
    haltCore();
    const QByteArray image = SimTestDebugger::loadFile(algorithm);
    const quint32 entry = qFromLittleEndian<quint32>(image.constData() + 0x508);
    const quint32 params = qFromLittleEndian<quint32>(image.constData() + 0x510);
    const quint32 ret = qFromLittleEndian<quint32>(image.constData() + 0x514);
    const quint32 buffer = qFromLittleEndian<quint32>(image.constData() + 0x504);
    const quint32 flashBase = qFromLittleEndian<quint32>(image.constData() + 0x50C);
    QCOMPARE(flashBase, m_part.flash.base);
    const quint32 sp = m_part.ram.first().base + m_part.ram.first().size - 4;

    auto writeWords = [&](quint32 address, const QByteArray &bytes) {
        QCOMPARE(exchange(transfer(3, memorySetup(address))), hex("050301"));
        const int count = int(bytes.size() / 4);
        QCOMPARE(exchange(blockRequest(0x0D, count, bytes)).left(4),
                 hex("06") + QByteArray(1, char(count & 0xFF)) + QByteArray(1, char(count >> 8))
                         + hex("01"));
    };
    auto runCommand = [&](quint32 command, quint32 arg1, quint32 arg2) {
        writeWords(params, u32(command) + u32(arg1) + u32(arg2) + u32(0));
        QCOMPARE(exchange(hex("84") + u32(entry) + u32(sp) + u32(ret)), hex("8400"));
        for (int poll = 0; poll < 100; ++poll) {
            if (readWord(SimCortexMCore::kDhcsr) & SimCortexMCore::kSHalt)
                break;
        }
        QVERIFY(readWord(SimCortexMCore::kDhcsr) & SimCortexMCore::kSHalt);
        QCOMPARE(exchange(hex("80 0f000000")), hex("80000000") + u32(ret));
    };

    writeWords(0x20000000, image);
    runCommand(0, 0, 0);
    QCOMPARE(readWord(params + 12), 0u);

    const QByteArray data = wordsOf(128, 0xA5A55A5A); // two 256-byte pages
    writeWords(buffer, data);
    runCommand(1, 2, flashBase + 0x800);
    QCOMPARE(readWord(params + 12), 0u);
    const auto flash = [this] {
        return m_arm->withTarget([](SimArmTarget &target) { return target.flashContents(); });
    };
    QCOMPARE(flash().mid(0x800, 512), data);

    // Erase sector: argument 2 is the sector's offset from the flash base.
    runCommand(2, 0, 0x800);
    QCOMPARE(readWord(params + 12), 0u);
    QCOMPARE(flash().mid(0x800, 512), QByteArray(512, char(0xFF)));

    writeWords(0x20003000, QByteArray("abc") + QByteArray(1, '\0'));
    runCommand(4, 3, 0x20003000);
    QCOMPARE(readWord(params + 12), 0x359A672Fu);
}

void TestSimArmProbe::waitAndFaultInjection()
{
    QVERIFY(startProbe());
    connectAndPowerUp(1);

    // WAIT at the second transfer: one executed, its read delivered, response 2.
    m_arm->injectTransferResponse(2, SimArmDebugPort::AckWait);
    QCOMPARE(exchange(transfer(3, dpRead(0x0) + dpRead(0x4) + dpRead(0x0))),
             hex("05010277 14a02b"));
    // Nothing stuck: the same request now runs through.
    QCOMPARE(exchange(transfer(1, dpRead(0x0))), hex("05010177 14a02b"));

    // FAULT at the fifth word of a block read: four words delivered, response 4, STICKYERR.
    QCOMPARE(exchange(transfer(3, memorySetup(0x20000000))), hex("050301"));
    m_arm->injectTransferResponse(5, SimArmDebugPort::AckFault);
    QCOMPARE(exchange(blockRequest(0x0F, 8)), hex("06040004") + QByteArray(16, '\0'));
    QCOMPARE(exchange(transfer(1, dpRead(0x4))), hex("05010120 0000f0"));
    // Every AP access faults until the sticky flag is cleared.
    QCOMPARE(exchange(transfer(1, apRead(0xC))), hex("050004"));
    QCOMPARE(exchange(hex("0800 04000000")), hex("0800"));
    QCOMPARE(exchange(transfer(2, apRead(0xC) + dpRead(0x4))), hex("05020100000000 000000f0"));

    // A request this probe does not serve (value match) is a protocol error.
    QCOMPARE(exchange(transfer(1, hex("12") + u32(0))), hex("050008"));
}

void TestSimArmProbe::interfaceLockBetweenTwoLinks()
{
    QVERIFY(startProbe());
    SimTestClient second;
    QVERIFY(second.connectTo(m_probe->address(), m_probe->debugPort()));

    QCOMPARE(exchange(hex("1901")), hex("1900"));
    QCOMPARE(exchange(hex("0201")), hex("0201"));
    selectLine(1);
    QCOMPARE(exchange(hex("1901"), &second), hex("1901"));
    QCOMPARE(exchange(hex("0201"), &second), hex("0200"));
    QCOMPARE(exchange(hex("0202"), &second), hex("0200"));
    // The first link goes on working.
    QCOMPARE(exchange(hex("05000102")), hex("05010177 14a02b"));

    QCOMPARE(exchange(hex("1900")), hex("1900"));
    QCOMPARE(exchange(hex("1901"), &second), hex("1900"));
    // Unlocked, the first link still has SWD connected: the probe serves one port at a time.
    QCOMPARE(exchange(hex("0202"), &second), hex("0200"));
    QCOMPARE(exchange(hex("1901")), hex("1901"));
    QCOMPARE(exchange(hex("03")), hex("0300"));
    QCOMPARE(exchange(hex("0202"), &second), hex("0202"));
    QCOMPARE(exchange(hex("0201")), hex("0200"));
    selectLine(2, &second);
    // The second link reads the part over JTAG; the first one's transfers are no longer served.
    QCOMPARE(exchange(hex("05000102"), &second), hex("05010177 14a02b"));
    QCOMPARE(exchange(hex("05000102")), hex("ff"));
}

void TestSimArmProbe::swoSetupAndRead()
{
    QVERIFY(startProbe());
    loadItmProgram();

    QCOMPARE(exchange(hex("18 00000000")), hex("18ff"));
    QCOMPARE(exchange(hex("18 80841e00")), hex("1800"));
    // Resume (DHCSR = C_DEBUGEN); the next packets let the program run to its BKPT.
    QCOMPARE(exchange(transfer(4, memorySetup(SimCortexMCore::kDhcsr) + apWrite(0xC, 0xA05F0001))),
             hex("050401"));
    QVERIFY(readWord(SimCortexMCore::kDhcsr) & SimCortexMCore::kSHalt);
    QCOMPARE(exchange(hex("17")), hex("17000700 01410b78563412"));
    QCOMPARE(exchange(hex("17")), hex("17000000"));

    // More trace than the probe keeps: the read reports the overflow and still delivers data.
    m_arm->withTarget([&](SimArmTarget &target) {
        for (int i = 0; i < SimItm::kSwoCapacity; ++i)
            target.bus().write(0xE0000000, 1, 0x55, SimBusMaster::Cpu);
        return 0;
    });
    const QByteArray first = exchange(hex("17"));
    QCOMPARE(first.left(4), hex("17fdfc03"));
    QCOMPARE(first.size(), 4 + SimArmAdapterCommands::kMaxSwoBlock);
    QCOMPARE(first.mid(4, 4), hex("01550155"));
}

// The trace is the probe's: a link that connected no port sets it up and reads it, and its
// packets let the part run on, while the rest of the ARM commands stay unanswered there.
void TestSimArmProbe::swoOnALinkWithoutAPort()
{
    QVERIFY(startProbe());
    loadItmProgram();
    QCOMPARE(exchange(hex("03")), hex("0300"));
    QCOMPARE(exchange(hex("18 80841e00")), hex("1800"));
    m_arm->withTarget([](SimArmTarget &target) {
        SimTestDebugger(target).write32(SimCortexMCore::kDhcsr, 0xA05F0001);
        return 0;
    });
    QCOMPARE(exchange(hex("17")), hex("17000700 01410b78563412"));
    QCOMPARE(exchange(hex("05000102")), hex("ff"));
}

void TestSimArmProbe::loadItmProgram()
{
    connectAndPowerUp(1);
    haltCore();
    // The target program writes 'A' to stimulus port 0 and a word to port 1, then BKPT.
    const QByteArray code = thumb(
            {0x4802, 0x2141, 0x7001, 0x4A02, 0x6042, 0xBE00, 0x0000, 0xE000, 0x5678, 0x1234});
    m_arm->withTarget([&](SimArmTarget &target) {
        SimTestDebugger dbg(target);
        dbg.writeBytes(0x20000000, code);
        dbg.writeRegister(16, 0x01000000);
        dbg.writeRegister(15, 0x20000000);
        dbg.write32(SimCortexMCore::kDemcr, SimCortexMCore::kTrcEna);
        dbg.write32(0xE0000E80, 1);
        dbg.write32(0xE0000E00, 3);
        return 0;
    });
}

QTEST_GUILESS_MAIN(TestSimArmProbe)
#include "tst_simarmprobe.moc"

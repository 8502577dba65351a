// The CoreSight driver end to end: memory, core registers, run control, breakpoints, watchpoints
// and SWO of a simulated Cortex-M part behind the simulated probe, over the network transport.

#include "coresightsimfixture.h"
#include "logcapture.h"
#include "statustable.h"
#include "testbytes.h"

#include "arm/dap/coresighthwbreakpoint.h"
#include "arm/dap/coresightswbreakpoint.h"

#include "simarmdebugport.h"
#include "simarmtarget.h"
#include "simcortexmcore.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace coresightsim;

// Runs the CoreSight driver against a simulated probe and part, checking results through the
// driver's status codes and reads and, where possible, independently through the simulator's bus
// or packet log. The simulated part starts once and keeps its flash, RAM and settings for the
// whole run, while init() builds a new driver and halts the core at the reset handler before every
// row. A setting changed in the simulator therefore outlasts its test unless init() or the test
// puts it back. Most rows come from the `_data` slot that shares the test's name.
Q_DECLARE_METATYPE(SimFault::Kind)

namespace {

// Start of the simulated RAM. The programs sit at offsets 0x000 to 0x300 and the watched word at
// 0x1000. The large transfers overwrite these areas, so a test that runs a RAM program loads it
// first.
constexpr quint32 kRam = 0x20000000;
// The simulated part with 64 KiB of RAM, so that transfers of tens of KiB fit.
constexpr quint32 kRamSize = 0x10000;
constexpr quint32 kDhcsr = 0xE000EDF0;
constexpr quint32 kDfsr = 0xE000ED30;
constexpr quint32 kDemcr = 0xE000EDFC;
// The DFSR bits tell why the core halted: breakpoint, watchpoint or vector catch. The tests mask
// out one bit, so other causes still recorded there do not matter.
constexpr quint32 kDfsrBkpt = 1u << 1;
constexpr quint32 kDfsrDwtTrap = 1u << 2;
constexpr quint32 kDfsrVcatch = 1u << 3;
// Trace enable in DEMCR. On Cortex-M the DWT and ITM registers work only while it is set, so the
// DWT set-up must turn it on first.
constexpr quint32 kTrcEna = 1u << 24;
// The Thumb bit of xPSR. A Cortex-M core faults on its next instruction if this bit is clear, so
// loadProgram() writes it before it moves the pc.
constexpr quint32 kXpsrThumb = 0x01000000;
constexpr int kPc = 15;
// Exchange time-out of the tests whose replies are lost or late.
constexpr int kShortExchangeTimeoutMs = 400;
// A reply this late comes long after a 200 ms exchange time-out, even on a loaded machine.
constexpr int kLateReplyMs = 1500;

// Flash: vector table (SP 0x20004000, reset at 0x100) and a counting loop at 0x100:
//   0x100 movs r0,#0; 0x102 adds r0,#1; 0x104 adds r0,#1; 0x106 b 0x102
constexpr quint32 kResetHandler = 0x100;
// Builds 0x108 bytes: two vectors, filler up to 0x100, then the loop. Only the stack pointer and
// reset vectors are real, so a fault finds no usable handler.
QByteArray flashImage()
{
    // Bit 0 of a vector marks Thumb code and is not part of the address: the table holds 0x101,
    // but the pc after reset is 0x100.
    QByteArray image = u32Bytes(0x20004000) + u32Bytes(kResetHandler | 1);
    // The vectors take 8 bytes, so 248 bytes of 0xFF, the value of erased flash, bring the loop to
    // exactly 0x100.
    image.append(QByteArray(int(kResetHandler) - image.size(), char(0xFF)));
    image.append(QByteArray::fromHex("002001300130fce7"));
    return image;
}

// RAM programs (assembled for ARMv6-M, so they run on every core model).
// 0x000 movs r0,#1; 0x002 movs r1,#2; 0x004 adds r2,r0,r1; 0x006 ldr r0,[r1]; 0x008 b .
constexpr quint32 kStepCode = kRam;
// Three single steps give r0 = 1, r1 = 2 and r2 = 3 without touching data memory. The load at
// offset 6 goes through r1, so a test decides by r1 whether that load succeeds.
const QByteArray kStepProgram = QByteArray::fromHex("0120022142180868fee7");
// 0x100 ldr r1,=0x20001000; movs r0,#0; loop: adds r0,#1; str r0,[r1]; b loop
constexpr quint32 kWatchCode = kRam + 0x100;
// The same address is a literal at the end of kWatchProgram, so the two have to change together.
constexpr quint32 kWatchedWord = kRam + 0x1000;
const QByteArray kWatchProgram = QByteArray::fromHex("0249002001300860fce7c04600100020");
// 0x200: unlock the ITM, enable it and stimulus port 0, then write r3 bytes 0, 1, 2, ... to
// port 0 and stop in b .
constexpr quint32 kSwoCode = kRam + 0x200;
const QByteArray kSwoProgram = QByteArray::fromHex(
        "0749084a0a60084901220a6007490a60e0210906002008700130013bfbd1fee7"
        "b00f00e055ceacc5800e00e0000e00e0");
// 0x300 movs r0,#0; adds r0,#1; adds r0,#1; b 0x302
constexpr quint32 kLoopCode = kRam + 0x300;
// The same code as the flash loop at 0x100, placed in RAM where a software breakpoint can be
// patched in.
const QByteArray kLoopProgram = QByteArray::fromHex("002001300130fce7");

// Random contents make a lost, repeated or misplaced page show up in a comparison, which a regular
// pattern might hide. bounded(256) excludes 256, so the values cover 0 to 255. The bytes differ
// from run to run.
QByteArray randomBytes(int length)
{
    QByteArray bytes(length, '\0');
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

class TestCoresightSim : public QObject
{
    Q_OBJECT
private slots:
    // Starts the part and programs the flash once. Every later init() relies on this image, since
    // its reset with halt fetches the vectors from it.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        SimPartDescription part = loadPart(QStringLiteral("simcm4"));
        // The RAM size has to be changed before start(), which receives the finished description.
        part.ram.first().size = kRamSize;
        QVERIFY(m_sim.start(part));
        m_coresight = std::make_unique<Coresight>(hostPathDescription());
        m_coresight->setCommunication(&m_sim.link());
        m_coresight->setPort(TargetProtocol::PortSwd);
        QCOMPARE(m_coresight->connect(), 0);
        QCOMPARE(programFlash(*m_coresight, m_sim.part, 0, flashImage()), 0);
        QCOMPARE(m_coresight->disconnect(), 0);
    }

    // Runs before every data row, not just once per test function, so each row starts from a new
    // driver and a core halted at 0x100.
    void init()
    {
        // A fault that a failed test injected but never triggered would otherwise hit the connect
        // below.
        m_sim.probe().core().clearFaults();
        // Some tests shorten this time-out, and a failing QCOMPARE leaves them before they restore
        // it.
        m_sim.link().setExchangeTimeoutMs(15000);
        m_coresight = std::make_unique<Coresight>(hostPathDescription());
        m_coresight->setCommunication(&m_sim.link());
        m_coresight->setPort(TargetProtocol::PortSwd);
        m_coresight->setHaltOnConnect(true);
        QCOMPARE(m_coresight->connect(), 0);
        QCOMPARE(m_coresight->resetTarget(Coresight::kResetSystem, true), 0);
    }

    // The driver can be missing here, because one test replaces it with its own. The status of the
    // disconnect is not checked, as a test may end with the link closed or lost.
    void cleanup()
    {
        if (m_coresight)
            m_coresight->disconnect();
        m_coresight.reset();
    }

    // Drops the driver that initTestCase() leaves behind if it fails, as init() and cleanup() do
    // not run then.
    void cleanupTestCase() { m_coresight.reset(); }

    void powerUpWaitsForItsAcknowledge_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("status");
        // The delay counts the reads that find no acknowledge yet. With a limit of N reads, a
        // delay of N - 1 is answered by the last one and a delay of N comes one read too late.
        QTest::newRow("acknowledged on the last read") << Coresight::kPowerUpPollLimit - 1 << 0;
        QTest::newRow("acknowledged too late")
                << Coresight::kPowerUpPollLimit << int(Status::TargetConnectFailed);
        QTest::newRow("never acknowledged") << -1 << int(Status::TargetConnectFailed);
    }
    void powerUpWaitsForItsAcknowledge()
    {
        QFETCH(int, delay);
        QFETCH(int, status);
        // init() has already connected, and the power-up handshake under test is part of
        // connecting, so the driver has to start over.
        QCOMPARE(m_coresight->disconnect(), 0);
        setPowerUpDelay(delay);
        const int connected = m_coresight->connect();
        // Put back before the first comparison: a failing QCOMPARE returns at once, and the delay
        // would then break the connect in the next init().
        setPowerUpDelay(0);
        QCOMPARE(connected, status);
        QCOMPARE(m_coresight->isConnected(), status == 0);
    }

    void connectOptions_data()
    {
        QTest::addColumn<quint32>("port");
        QTest::addColumn<bool>("underReset");
        QTest::addColumn<bool>("acceleration");
        QTest::newRow("SWD") << quint32(TargetProtocol::PortSwd) << false << false;
        QTest::newRow("JTAG") << quint32(TargetProtocol::PortJtag) << false << false;
        QTest::newRow("under reset") << quint32(TargetProtocol::PortSwd) << true << false;
        QTest::newRow("registers read by the probe")
                << quint32(TargetProtocol::PortSwd) << false << true;
    }
    // Connects again with the options of the row, then proves that registers and memory work and
    // that the register read took the expected path.
    void connectOptions()
    {
        QFETCH(quint32, port);
        QFETCH(bool, underReset);
        QFETCH(bool, acceleration);
        reconnect(port, acceleration, underReset);
        QVERIFY(m_coresight->isHalted());
        // Held in reset while the core was prepared, the core halts on its first instruction.
        if (underReset)
            QCOMPARE(reg(kPc), kResetHandler);
        // Leaves only the packets of the register accesses below, so nothing from connecting can
        // be taken for a read by the probe.
        m_sim.probe().packetLog().clear();
        quint32 value = 0;
        QCOMPARE(m_coresight->writeCoreRegisterStatus(5, 0x5A5A0005), 0);
        QCOMPARE(m_coresight->readCoreRegister(5, value), 0);
        QCOMPARE(value, 0x5A5A0005u);
        bool probeRead = false;
        // The log's In direction holds the requests sent to the probe. One that starts with 0x80
        // shows that the probe reads the registers itself, which must happen with acceleration and
        // must not happen without.
        for (const QByteArray &packet : m_sim.probe().packetLog().packets(SimDirection::In))
            probeRead = probeRead || packet.startsWith('\x80');
        QCOMPARE(probeRead, acceleration);
        // The reset vector is read as stored, 0x101, which shows that memory access works with
        // these options too.
        QCOMPARE(word(0x00000004), kResetHandler | 1);
    }

    void runOrStepOfARunningCoreDoesNothing()
    {
        QCOMPARE(m_coresight->run(), 0);
        // ignoreMessage() has to come before the call that logs, and the test fails if the message
        // never appears, so the log line is checked as well.
        QTest::ignoreMessage(QtInfoMsg, "Cannot resume: target not halted");
        QCOMPARE(m_coresight->run(), 0);
        QTest::ignoreMessage(QtCriticalMsg, "Cannot step: target not halted!");
        QCOMPARE(m_coresight->step(false), 0);
        // Leaving early must not leave the DAP in its deferred state, which would affect every
        // access after it.
        QVERIFY(!m_coresight->dap().isDeferred());
        QVERIFY(!m_coresight->isHalted());
    }

    void memoryReadsBackWhatWasWritten_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("port");
        const quint32 swd = TargetProtocol::PortSwd;
        const quint32 jtag = TargetProtocol::PortJtag;
        QTest::newRow("1 byte, odd address") << kRam + 0x2001 << 1 << swd;
        QTest::newRow("2 bytes, halfword address") << kRam + 0x2002 << 2 << swd;
        QTest::newRow("2 bytes, odd address") << kRam + 0x2003 << 2 << swd;
        QTest::newRow("3 bytes, odd address") << kRam + 0x2001 << 3 << swd;
        QTest::newRow("3 bytes, word address") << kRam + 0x2004 << 3 << swd;
        QTest::newRow("one word") << kRam + 0x2008 << 4 << swd;
        QTest::newRow("7 bytes, odd address") << kRam + 0x2001 << 7 << swd;
        // A debug port's automatic address increment may wrap at a boundary, so the driver has to
        // split blocks there. From offset 0x1FF0 the first 16 bytes reach 0x2000 and the other
        // 2032 follow.
        QTest::newRow("across the 4 KiB wrap boundary") << kRam + 0x1FF0 << 2048 << swd;
        // 3 bytes lead up to 0x1000, then come a full 4 KiB page and 4 bytes of the next one: 3 +
        // 4096 + 4 = 4103.
        QTest::newRow("odd start and end across boundaries") << kRam + 0x0FFD << 4103 << swd;
        QTest::newRow("tens of KiB") << kRam + 0x0403 << 40001 << swd;
        QTest::newRow("JTAG: odd start and end across boundaries") << kRam + 0x0FFD << 4103 << jtag;
        QTest::newRow("JTAG: tens of KiB") << kRam + 0x0402 << 40002 << jtag;
    }
    void memoryReadsBackWhatWasWritten()
    {
        QFETCH(quint32, address);
        QFETCH(int, length);
        QFETCH(quint32, port);
        // init() has connected over SWD already, so only the JTAG rows need another connection.
        if (port != TargetProtocol::PortSwd)
            reconnect(port, false);
        checkRoundTrip(*m_coresight, m_sim, address, length);
    }

    // A fault of the link on the first block packet, while the pages after it are in flight:
    // the transfer ends in a status and never reports wrong data as success, and the next one
    // moves exactly its bytes. Replies after a dropped or doubled one answer the wrong packets,
    // which their content gives away.
    void linkFaultsWithTheWindowFullEndInAStatus_data()
    {
        // The meaning of `value` depends on the kind: milliseconds for a delay, the bytes left of
        // the reply for a truncation. The other kinds are given 0.
        QTest::addColumn<bool>("write");
        QTest::addColumn<SimFault::Kind>("kind");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("status");
        const int failed = Status::Failed;
        for (const bool write : {false, true}) {
            const char *what = write ? "write" : "read";
            QTest::addRow("%s: drop", what) << write << SimFault::Kind::DropReply << 0 << failed;
            // Late, but within the wait: every reply still answers its own packet.
            QTest::addRow("%s: delay", what)
                    << write << SimFault::Kind::DelayReply << kShortExchangeTimeoutMs / 2 << 0;
            QTest::addRow("%s: truncate", what)
                    << write << SimFault::Kind::TruncateReply << 2 << failed;
            QTest::addRow("%s: duplicate", what)
                    << write << SimFault::Kind::DuplicateReply << 0 << failed;
            QTest::addRow("%s: wrong echo", what)
                    << write << SimFault::Kind::WrongEcho << 0 << failed;
            QTest::addRow("%s: close", what) << write << SimFault::Kind::CloseConnection << 0
                                             << int(Status::DeviceConnectFailed);
        }
    }
    void linkFaultsWithTheWindowFullEndInAStatus()
    {
        QFETCH(bool, write);
        QFETCH(SimFault::Kind, kind);
        QFETCH(int, value);
        QFETCH(int, status);
        // Six TAR pages: more than twice the packets the window holds.
        constexpr int kLength = 24 * 1024;
        // Known contents for the read rows to compare with, written while the link still has its
        // long time-out and no fault.
        const QByteArray before = randomBytes(kLength);
        QCOMPARE(m_coresight->writeMemoryStatus(
                         kRam, kLength, reinterpret_cast<const uint8_t *>(before.constData())),
                 0);

        // Shortened only now, so that waiting for the dropped reply costs 400 ms and not 15 s.
        m_sim.link().setExchangeTimeoutMs(kShortExchangeTimeoutMs);
        // The filter picks block transfers, adapter command 0x06, and the fault applies to one of
        // them, so the exchanges after it run undisturbed.
        m_sim.probe().core().injectFault({kind, value, SimRequestFilter::adapterCommand(0x06), 1});
        // For a write this is the new content. For a read it fills the buffer with noise, so bytes
        // the driver never delivered differ from `before`.
        QByteArray data = randomBytes(kLength);
        const int result = write
                ? m_coresight->writeMemoryStatus(
                        kRam, kLength, reinterpret_cast<const uint8_t *>(data.constData()))
                : m_coresight->readMemoryStatus(kRam, kLength,
                                                reinterpret_cast<uint8_t *>(data.data()));
        QCOMPARE(result, status);
        // Contents count only after a success, since a failed write may have changed some of the
        // pages. A write is checked on the target's bus, a read against what was there before.
        if (status == 0)
            QCOMPARE(write ? m_sim.busBytes(kRam, kLength) : data, write ? data : before);

        m_sim.link().setExchangeTimeoutMs(15000);
        // Only a closed connection needs opening and connecting again. After the other faults the
        // same driver has to recover without help.
        if (!m_sim.link().isOpen()) {
            QVERIFY(m_sim.link().open(m_sim.probeLink.device(), OPERATION_DEBUG_LINK));
            QCOMPARE(m_coresight->connect(), 0);
        }
        // Starts at another offset and has another length than the failed transfer, so data left
        // over from that one cannot pass for this one's.
        checkRoundTrip(*m_coresight, m_sim, kRam + 0x0802, kLength - 5);
    }

    // A transfer that runs from RAM into unmapped memory faults on the pages beyond the RAM while
    // the pages before them are still in flight; on JTAG only the sticky error flag tells.
    void transferIntoUnmappedMemoryFails_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<quint32>("port");
        for (const quint32 port :
             {quint32(TargetProtocol::PortSwd), quint32(TargetProtocol::PortJtag)}) {
            const char *wire = port == TargetProtocol::PortSwd ? "SWD" : "JTAG";
            QTest::addRow("%s: read", wire) << false << port;
            QTest::addRow("%s: write", wire) << true << port;
        }
    }
    void transferIntoUnmappedMemoryFails()
    {
        QFETCH(bool, write);
        QFETCH(quint32, port);
        if (port != TargetProtocol::PortSwd)
            reconnect(port, false);
        constexpr int kLength = 24 * 1024;
        QByteArray data = randomBytes(kLength);
        // Half the transfer fits: it starts at 0x2000D000, so three 4 KiB pages lie in RAM and
        // three beyond its end at 0x20010000.
        const quint32 address = kRam + kRamSize - kLength / 2;
        const int result = write
                ? m_coresight->writeMemoryStatus(
                        address, kLength, reinterpret_cast<const uint8_t *>(data.constData()))
                : m_coresight->readMemoryStatus(address, kLength,
                                                reinterpret_cast<uint8_t *>(data.data()));
        QCOMPARE(result, int(Status::Failed));
        // Works only if the failed transfer has taken its remaining replies off the link and
        // cleared the sticky error, which would otherwise make later memory accesses fail as well.
        checkRoundTrip(*m_coresight, m_sim, kRam + 0x0802, kLength - 5);
    }

    void unmappedAccessFailsAndTheNextWorks_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("port");
        for (const quint32 port : {quint32(TargetProtocol::PortSwd), quint32(TargetProtocol::PortJtag)}) {
            const char *wire = port == TargetProtocol::PortSwd ? "SWD" : "JTAG";
            QTest::addRow("%s: byte", wire) << 0x60000001u << 1 << port;
            QTest::addRow("%s: word", wire) << 0x60000000u << 4 << port;
            QTest::addRow("%s: block", wire) << 0x60000000u << 64 << port;
        }
    }
    // Places a known word in RAM, lets a read and a write of unmapped memory fail, then reads the
    // word back to show that the access port still works and nothing was written astray.
    void unmappedAccessFailsAndTheNextWorks()
    {
        QFETCH(quint32, address);
        QFETCH(int, length);
        QFETCH(quint32, port);
        if (port != TargetProtocol::PortSwd)
            reconnect(port, false);
        const QByteArray data = QByteArray::fromHex("a1b2c3d4");
        QCOMPARE(m_coresight->writeMemoryStatus(kRam + 0x2000, 4,
                                                reinterpret_cast<const uint8_t *>(data.constData())),
                 0);
        QByteArray read(length, '\x5A');
        QCOMPARE(m_coresight->readMemoryStatus(address, quint32(length),
                                               reinterpret_cast<uint8_t *>(read.data())),
                 int(Status::Failed));
        // `data` holds only 4 bytes, so the lengths 1, 4 and 64 become writes of 1, 4 and 4 bytes.
        QCOMPARE(m_coresight->writeMemoryStatus(address, quint32(qMin(length, 4)),
                                                reinterpret_cast<const uint8_t *>(data.constData())),
                 int(Status::Failed));
        QByteArray back(4, '\0');
        QCOMPARE(m_coresight->readMemoryStatus(kRam + 0x2000, 4,
                                               reinterpret_cast<uint8_t *>(back.data())),
                 0);
        QCOMPARE(back, data);
    }

    void coreRegistersReadAndWrite_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("r0") << 0 << 0x12345678u << 0x12345678u;
        QTest::newRow("r12") << 12 << 0xCAFEF00Du << 0xCAFEF00Du;
        // The two lowest bits of the stack pointer always read as zero, so 0x20003FF3 comes back
        // as 0x20003FF0.
        QTest::newRow("sp (word aligned)") << 13 << 0x20003FF3u << 0x20003FF0u;
        QTest::newRow("lr") << 14 << 0x00000123u << 0x00000123u;
        QTest::newRow("pc (bit 0 ignored)") << kPc << 0x20000041u << 0x20000040u;
        // Negative numbers select single bytes of the special register word that has number 20: -1
        // is PRIMASK and -2 is BASEPRI.
        QTest::newRow("PRIMASK byte") << -1 << 0x01u << 0x01u;
        QTest::newRow("BASEPRI byte") << -2 << 0x40u << 0x40u;
    }
    void coreRegistersReadAndWrite()
    {
        QFETCH(int, reg);
        QFETCH(quint32, value);
        QFETCH(quint32, expected);
        QCOMPARE(m_coresight->writeCoreRegisterStatus(reg, value), 0);
        // No row expects this value, so a read that reports success without storing anything fails
        // the comparison below.
        quint32 read = 0xDEADBEEF;
        QCOMPARE(m_coresight->readCoreRegister(reg, read), 0);
        QCOMPARE(read, expected);
    }

    void registerTransferWaitsForItsReadyFlag_data()
    {
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("status");
        QTest::newRow("ready after 5 polls") << 5 << 0;
        // Ten polls past the driver's limit, so both the read and the write have to give up.
        QTest::newRow("never ready in time")
                << Coresight::kRegisterPollLimit + 10 << int(Status::Failed);
    }
    void registerTransferWaitsForItsReadyFlag()
    {
        QFETCH(int, polls);
        QFETCH(int, status);
        // Written before the ready flag is slowed down, so that the read below has a known value
        // to find.
        QCOMPARE(m_coresight->writeCoreRegisterStatus(7, 0x01234567), 0);
        setRegisterReadyPolls(polls);
        // A failed read has to leave the caller's variable alone, so 0x55 must still be there in
        // the second row.
        quint32 value = 0x55;
        if (status != 0)
            QTest::ignoreMessage(QtCriticalMsg, "Failed to read core register");
        const int read = m_coresight->readCoreRegister(7, value);
        if (status != 0)
            QTest::ignoreMessage(QtCriticalMsg, "Failed to write core register");
        const int written = m_coresight->writeCoreRegisterStatus(8, 0x89ABCDEF);
        // Restored before the comparisons, as a failing one returns at once, and the check of
        // register 8 below needs a quick ready flag too.
        setRegisterReadyPolls(1);
        QCOMPARE(read, status);
        QCOMPARE(written, status);
        QCOMPARE(value, status == 0 ? 0x01234567u : 0x55u);
        if (status == 0)
            QCOMPARE(reg(8), 0x89ABCDEFu);
    }

    // Register 20 packs PRIMASK into bits 0 to 7 and BASEPRI into bits 8 to 15. Starting from
    // 0x4000, writing 1 to PRIMASK must give 0x4001, so the driver has to merge the byte into the
    // word it reads. BASEPRI then still reads 0x40.
    void byteRegistersChangeOnlyTheirByte()
    {
        QCOMPARE(m_coresight->writeCoreRegisterStatus(20, 0x00004000), 0);
        QCOMPARE(m_coresight->writeCoreRegisterStatus(-1, 0x01), 0);
        quint32 special = 0;
        QCOMPARE(m_coresight->readCoreRegister(20, special), 0);
        QCOMPARE(special, 0x00004001u);
        quint32 basepri = 0;
        QCOMPARE(m_coresight->readCoreRegister(-2, basepri), 0);
        QCOMPARE(basepri, 0x40u);
    }

    // Core registers can be reached only while the core is halted, so the read must fail and leave
    // the caller's value as it was.
    void registerReadOfARunningCoreFails()
    {
        QCOMPARE(m_coresight->run(), 0);
        quint32 value = 0x55;
        QTest::ignoreMessage(QtCriticalMsg, "Failed to read core register");
        QCOMPARE(m_coresight->readCoreRegister(0, value), int(Status::Failed));
        QCOMPARE(value, 0x55u);
    }

    void stepRunAndHaltAgain()
    {
        loadProgram(kStepCode, kStepProgram);
        // Each of the first three instructions is two bytes long, so the pc moves on by 2 per step
        // and stops on the load at offset 6 without executing it.
        for (quint32 expectedPc : {kStepCode + 2, kStepCode + 4, kStepCode + 6}) {
            QCOMPARE(m_coresight->step(false), 0);
            QVERIFY(m_coresight->isHalted());
            QCOMPARE(reg(kPc), expectedPc);
        }
        QCOMPARE(reg(0), 1u);
        QCOMPARE(reg(1), 2u);
        QCOMPARE(reg(2), 3u);

        // r1 still holds 2 from the program. Pointing it at RAM lets the pending load succeed, so
        // the core goes on to the endless branch.
        QCOMPARE(m_coresight->writeCoreRegisterStatus(1, kWatchedWord), 0);
        QCOMPARE(m_coresight->run(), 0);
        QVERIFY(!m_coresight->isHalted());
        QCOMPARE(m_coresight->halt(), 0);
        QVERIFY(m_coresight->isHalted());
        // The branch at offset 8 jumps to itself, so the pc is the same whenever the halt arrives.
        QCOMPARE(reg(kPc), kStepCode + 8);
    }

    void stepThatNeverCompletesTimesOut()
    {
        loadProgram(kStepCode, kStepProgram);
        // The load from an unmapped address locks the core up: it never halts again.
        QCOMPARE(m_coresight->writeCoreRegisterStatus(1, 0x60000000), 0);
        // Starts right on the load, so the single step is the access that faults. The flash image
        // has no fault handler to recover with.
        QCOMPARE(m_coresight->writeCoreRegisterStatus(kPc, kStepCode + 6), 0);
        QTest::ignoreMessage(QtCriticalMsg, "Step target error");
        QCOMPARE(m_coresight->step(false), int(Status::Timeout));
        // The time-out path has to end the deferred state too, just like a step that succeeds.
        QVERIFY(!m_coresight->dap().isDeferred());
    }

    void resetWithHaltStopsOnTheResetVector_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::newRow("reset line") << Coresight::kResetHardware;
        QTest::newRow("system reset") << Coresight::kResetSystem;
        QTest::newRow("core reset") << Coresight::kResetCore;
    }
    void resetWithHaltStopsOnTheResetVector()
    {
        QFETCH(quint32, type);
        // Lets the core leave the reset handler, so the halt and the pc checked below can only
        // come from the reset.
        QCOMPARE(m_coresight->run(), 0);
        QCOMPARE(m_coresight->resetTarget(type, true), 0);
        QVERIFY(m_coresight->isHalted());
        QCOMPARE(reg(kPc), kResetHandler);
        // Shows that the vector catch stopped the core before its first instruction, not a halt
        // request sent some time after the reset.
        QVERIFY(word(kDfsr) & kDfsrVcatch);
    }

    void resetWithoutHaltLeavesTheCoreRunning()
    {
        QCOMPARE(m_coresight->resetTarget(Coresight::kResetSystem, false), 0);
        // Asked twice, so that a halt seen only by the second status read is caught as well.
        QVERIFY(!m_coresight->isHalted());
        QVERIFY(!m_coresight->isHalted());
        // Bit 0 of DEMCR is the reset vector catch, which the halting reset in init() relied on.
        // Left set, it would halt the core on any later reset.
        QVERIFY(!(word(kDemcr) & 1));
    }

    void hardwareBreakpointInFlashStopsTheCore()
    {
        // 0x104 is the second add of the flash loop, so the running core reaches it in every
        // round.
        QCOMPARE(m_coresight->setBreakpoint(0x104, CoresightBreakpointManager::kTypeHardware), 0);
        QCOMPARE(m_coresight->run(), 0);
        QVERIFY(waitHalted(*m_coresight));
        QCOMPARE(reg(kPc), 0x104u);
        QVERIFY(word(kDfsr) & kDfsrBkpt);
        QCOMPARE(m_coresight->clearBreakpoint(0x104), 0);
        // The address is no longer in the driver's list, so clearing it again has to be reported
        // as a failure and not pass silently.
        QCOMPARE(m_coresight->clearBreakpoint(0x104), int(Status::DebugClearBreakpointFailed));
    }

    // Clearing everything must leave the breakpoint unit able to take a new breakpoint, not just
    // empty its comparators.
    void breakpointAfterClearAllStillTriggers()
    {
        QCOMPARE(m_coresight->setBreakpoint(0x104, 0), 0);
        QCOMPARE(m_coresight->clearAllBreakpoints(), 0);
        QCOMPARE(m_coresight->setBreakpoint(0x102, 0), 0);
        QCOMPARE(m_coresight->run(), 0);
        QVERIFY(waitHalted(*m_coresight));
        QCOMPARE(reg(kPc), 0x102u);
    }

    void noFreeComparatorFails()
    {
        const int comparators = int(current().breakpoints().hardware()->comparators().size());
        QCOMPARE(comparators, m_sim.part.fpbCodeComparators);
        // Takes every comparator with a different halfword address. With six of them these are
        // 0x200 to 0x20A, so 0x300 needs a seventh. No code is needed there, because nothing runs.
        for (int n = 0; n < comparators; ++n)
            QCOMPARE(m_coresight->setBreakpoint(0x200 + 2 * quint32(n), 0), 0);
        QCOMPARE(m_coresight->setBreakpoint(0x300, 0), int(Status::DebugSetBreakpointFailed));
    }

    void softwareBreakpointInRamStopsTheCore()
    {
        loadProgram(kLoopCode, kLoopProgram);
        QCOMPARE(m_coresight->setBreakpoint(kLoopCode + 4, CoresightBreakpointManager::kTypeSoftware),
                 0);
        // Looked up on the target's bus, so the check does not depend on what the driver reports
        // for a patched address.
        QCOMPARE(m_sim.busBytes(kLoopCode + 4, 2), QByteArray::fromHex("00be"));
        QCOMPARE(m_coresight->run(), 0);
        QVERIFY(waitHalted(*m_coresight));
        // The core halts on the patched halfword itself, before the add it replaced has run.
        QCOMPARE(reg(kPc), kLoopCode + 4);
        QVERIFY(word(kDfsr) & kDfsrBkpt);
        QCOMPARE(m_coresight->clearBreakpoint(kLoopCode + 4), 0);
        QCOMPARE(m_sim.busBytes(kLoopCode + 4, 2), QByteArray::fromHex("0130"));
    }

    // Flash does not take the patch as a plain memory write, so the driver has to report a failure
    // and the original instruction must still be there.
    void softwareBreakpointInFlashIsRefused()
    {
        QCOMPARE(m_coresight->setBreakpoint(0x104, CoresightBreakpointManager::kTypeSoftware),
                 int(Status::DebugSetBreakpointFailed));
        QCOMPARE(m_sim.busBytes(0x104, 2), QByteArray::fromHex("0130"));
    }

    void disconnectRestoresSoftwarePatches()
    {
        loadProgram(kLoopCode, kLoopProgram);
        QCOMPARE(m_coresight->setBreakpoint(kLoopCode + 2, 5), 0);
        // Setting the same breakpoint again must not save the patch as the original instruction,
        // or the disconnect below would write the patch back instead of the add.
        QCOMPARE(m_coresight->setBreakpoint(kLoopCode + 2, 5), 0);
        QCOMPARE(m_sim.busBytes(kLoopCode + 2, 2), QByteArray::fromHex("00be"));
        QCOMPARE(m_coresight->disconnect(), 0);
        QCOMPARE(m_sim.busBytes(kLoopCode + 2, 2), QByteArray::fromHex("0130"));
    }

    void writeWatchpointStopsTheCoreAfterTheStore()
    {
        loadProgram(kWatchCode, kWatchProgram);
        QCOMPARE(m_coresight->setWatchpoint(kWatchedWord, 4, CoresightDwt::Write), 0);
        QCOMPARE(m_coresight->run(), 0);
        QVERIFY(waitHalted(*m_coresight));
        QVERIFY(word(kDfsr) & kDfsrDwtTrap);
        // Halted with the store done, before the instruction after it.
        QCOMPARE(word(kWatchedWord), 1u);
        // The store at offset 6 is complete when the core stops, so the pc is on the branch at
        // offset 8. The first round has raised r0 from 0 to 1, which is the word found above.
        QCOMPARE(reg(kPc), kWatchCode + 8);
    }

    void readWatchpointIgnoresWrites()
    {
        loadProgram(kWatchCode, kWatchProgram);
        QCOMPARE(m_coresight->setWatchpoint(kWatchedWord, 4, CoresightDwt::Read), 0);
        QCOMPARE(m_coresight->run(), 0);
        // Each status read gives the loop time for more stores, any of which would halt the core
        // if the watchpoint reacted to writes.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!m_coresight->isHalted());
        QCOMPARE(m_coresight->halt(), 0);
        // More than 1000 stores went to the watched word, so the missing halt is not due to a loop
        // that hardly ran.
        QVERIFY(word(kWatchedWord) > 1000);
        QCOMPARE(m_coresight->clearWatchpoint(kWatchedWord), 0);
        QCOMPARE(m_coresight->clearWatchpoint(kWatchedWord),
                 int(Status::DebugClearBreakpointFailed));
    }

    void dwtSetupEnablesTraceAndDisablesComparators()
    {
        QCOMPARE(m_coresight->setWatchpoint(kWatchedWord, 4, CoresightDwt::ReadWrite), 0);
        // The function register of comparator 0, which lies 8 bytes after its compare register.
        // The value 7 halts on reads and writes, so the set-up below has something to turn off.
        QCOMPARE(word(0xE0001028), 7u);
        QCOMPARE(current().dwt().setup(), 0);
        QCOMPARE(current().dwt().comparators().size(), m_sim.part.dwtComparators);
        // The comparators lie 16 bytes apart, and a function value of 0 turns one off.
        for (quint32 n = 0; n < quint32(m_sim.part.dwtComparators); ++n)
            QCOMPARE(word(0xE0001028 + 16 * n), 0u);
        QVERIFY(word(kDemcr) & kTrcEna);
    }

    void breakpointUnitSetUpOnTheWire()
    {
        m_sim.probe().packetLog().clear();
        QCOMPARE(current().breakpoints().create(), 0);
        // FP_CTRL read; key with the unit off and every comparator zeroed in one transfer; then
        // key and enable.
        QByteArray zeroed = hex("05 00 0e 05 002000e0 0d 02000000");
        // Each comparator takes two requests, its address and a zero. Six of them plus the two
        // requests for the control register make 14, the 0x0e in the packet's header.
        for (quint32 n = 0; n < 6; ++n)
            zeroed += hex("05") + u32Bytes(CoresightHwBreakpoint::kFpComp0 + 4 * n)
                    + hex("0d 00000000");
        QCOMPARE(m_sim.probe().packetLog().packets(SimDirection::In),
                 (QList<QByteArray>{hex("05 00 02 05 002000e0 0f"), zeroed,
                                    hex("05 00 02 05 002000e0 0d 03000000")}));
    }

    void dwtSetUpOnTheWire()
    {
        m_sim.probe().packetLog().clear();
        QCOMPARE(current().dwt().setup(), 0);
        QByteArray disabled = hex("05 00 08");
        // Four comparators with two requests each, an address and a zero, make the 8 in the
        // packet's header.
        for (quint32 n = 0; n < 4; ++n)
            disabled += hex("05") + u32Bytes(CoresightDwt::kComp0 + 16 * n + 8) + hex("0d 00000000");
        // Copied before the comparison, because word() below sends a read of its own and that
        // packet would end up in the log too.
        const QList<QByteArray> sent = m_sim.probe().packetLog().packets(SimDirection::In);
        // The second packet is expected to write back the DEMCR value that is there now, so the
        // set-up has to keep the other bits of that register when it turns tracing on.
        QCOMPARE(sent, (QList<QByteArray>{hex("05 00 02 05 fced00e0 0f"),
                                          hex("05 00 02 05 fced00e0 0d") + u32Bytes(word(kDemcr)),
                                          hex("05 00 02 05 001000e0 0f"), disabled}));
    }

    // A transfer that fails during the set-up has to surface as the DWT's own code together with
    // an error in the log. The last check also shows that the driver can still read memory
    // afterwards.
    void dwtSetupFailureIsItsOwnCode()
    {
        m_sim.arm->injectTransferResponse(1, 4);
        LogCapture capture;
        QCOMPARE(current().dwt().setup(), CoresightDwt::kSetupFailed);
        QVERIFY(capture.texts("coredll", QtCriticalMsg).contains("Failed to setup DWT"));
        QVERIFY(word(kDemcr) & kTrcEna);
    }

    void lateReplyFailsAndTheNextAccessReadsItsOwnValue()
    {
        // Two different words, so that the late reply to the first read can be told from the right
        // answer to the second.
        const QByteArray words = u32Bytes(0x11111111) + u32Bytes(0x22222222);
        QCOMPARE(m_coresight->writeMemoryStatus(kRam + 0x2000, 8,
                                                reinterpret_cast<const uint8_t *>(words.constData())),
                 0);
        // The test uses its own link and driver, so the fixture's driver has to let go of the part
        // first. cleanup() copes with the missing driver.
        QCOMPARE(m_coresight->disconnect(), 0);
        m_coresight.reset();
        // A link that gives up on a reply after 200 ms.
        NetworkLinkSettings settings;
        settings.readTimeoutMs = 50;
        settings.connectTimeoutMs = 2000;
        NetworkController link(settings);
        link.setExchangeTimeoutMs(200);
        QVERIFY(link.open(m_sim.probeLink.device(), OPERATION_DEBUG_LINK));
        Coresight coresight(hostPathDescription());
        coresight.setCommunication(&link);
        QCOMPARE(coresight.connect(), 0);

        m_sim.probe().core().injectFault(
                {SimFault::Kind::DelayReply, kLateReplyMs, SimRequestFilter::adapterCommand(0x05), 1});
        quint8 first[4] = {};
        // The reply is held back for 1500 ms while the link waits only 200 ms, so this read has to
        // time out.
        QCOMPARE(coresight.readMemoryStatus(kRam + 0x2000, 4, first), int(Status::Timeout));
        // The late reply has arrived by now.
        QTest::qWait(kLateReplyMs + 200);
        quint8 second[4] = {};
        const int status = coresight.readMemoryStatus(kRam + 0x2004, 4, second);
        // If the late reply were taken as the answer, this would be 0x11111111. The driver and the
        // link are closed before the comparisons, since a failing one returns at once.
        const quint32 value = qFromLittleEndian<quint32>(second);
        coresight.disconnect();
        link.close();
        QCOMPARE(value, 0x22222222u);
        QCOMPARE(status, 0);
    }

    void swoBytesArriveInOrder()
    {
        QCOMPARE(m_coresight->swoEnable(115200), 0);
        loadProgram(kSwoCode, kSwoProgram);
        // r3 tells the program how many bytes to send. It is set after loadProgram(), which
        // touches only memory, xPSR and the pc.
        QCOMPARE(m_coresight->writeCoreRegisterStatus(3, 100), 0);
        QCOMPARE(m_coresight->run(), 0);
        QByteArray expected;
        // The ITM sends a header byte before the data, 0x01 for one byte on port 0. The 100 bytes
        // therefore arrive as 200: 01 00, 01 01, 01 02 and so on.
        for (int i = 0; i < 100; ++i)
            expected.append(char(0x01)).append(char(i));
        QByteArray trace;
        QElapsedTimer timer;
        timer.start();
        // A read may return nothing or only part of the trace, so the pieces are collected until
        // all 200 bytes are in or the time is up.
        while (trace.size() < expected.size() && timer.elapsed() < TestWaits::kAnswerMs) {
            uint8_t buffer[Coresight::kSwoBlock];
            uint16_t count = 0;
            QCOMPARE(m_coresight->swoRead(buffer, count), 0);
            trace.append(reinterpret_cast<const char *>(buffer), count);
        }
        QCOMPARE(trace, expected);
    }

    void swoOverflowIsReported()
    {
        QCOMPARE(m_coresight->swoEnable(115200), 0);
        loadProgram(kSwoCode, kSwoProgram);
        // 6000 bytes make 12000 bytes of trace, which arrive faster than the reads below take them
        // away.
        QCOMPARE(m_coresight->writeCoreRegisterStatus(3, 6000), 0);
        QCOMPARE(m_coresight->run(), 0);
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        uint16_t count = 0;
        uint8_t buffer[Coresight::kSwoBlock];
        while (status == 0 && timer.elapsed() < TestWaits::kAnswerMs)
            status = m_coresight->swoRead(buffer, count);
        QCOMPARE(status, int(Status::SwoOverflow));
        // An overflow still delivers a full block of trace along with its status, and the block
        // starts on a packet header.
        QCOMPARE(int(count), Coresight::kSwoBlock);
        QCOMPARE(buffer[0], uint8_t(0x01));
    }

    // A reply cut short still announces its original count. The driver must report only the bytes
    // that came, or the caller would read trace that was never received.
    void swoCountIsBoundedByTheBytesThatArrived()
    {
        QCOMPARE(m_coresight->swoEnable(115200), 0);
        loadProgram(kSwoCode, kSwoProgram);
        QCOMPARE(m_coresight->writeCoreRegisterStatus(3, 100), 0);
        QCOMPARE(m_coresight->run(), 0);
        // A few packets let the program write all its bytes.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!m_coresight->isHalted());
        // 10 bytes remain of the reply: its 4-byte head and 6 bytes of trace, which are the
        // packets for the values 0, 1 and 2.
        m_sim.probe().core().injectFault(
                {SimFault::Kind::TruncateReply, 10, SimRequestFilter::adapterCommand(0x17), 1});
        uint8_t buffer[Coresight::kSwoBlock];
        uint16_t count = 0xFFFF;
        QCOMPARE(m_coresight->swoRead(buffer, count), 0);
        QCOMPARE(int(count), 6);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 6),
                 QByteArray::fromHex("010001010102"));
    }

    void probeCommandsCheckTheirEcho_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("status");
        QTest::newRow("lock answered") << 0 << 0;
        QTest::newRow("lock, wrong echo") << 0x19 << int(Status::Failed);
        QTest::newRow("SWO set-up, wrong echo") << 0x18 << int(Status::Failed);
        QTest::newRow("SWO read, wrong echo") << 0x17 << int(Status::Failed);
    }
    void probeCommandsCheckTheirEcho()
    {
        QFETCH(int, command);
        QFETCH(int, status);
        // Command 0 marks the row without a fault. The other rows spoil the echo of a single reply
        // to the given command.
        if (command != 0)
            m_sim.probe().core().injectFault(
                    {SimFault::Kind::WrongEcho, 0, SimRequestFilter::adapterCommand(command), 1});
        uint8_t buffer[Coresight::kSwoBlock];
        uint16_t count = 0;
        switch (command) {
        case 0x18:
            QCOMPARE(m_coresight->swoEnable(115200), status);
            break;
        case 0x17:
            QCOMPARE(m_coresight->swoRead(buffer, count), status);
            QCOMPARE(int(count), 0);
            break;
        default:
            QCOMPARE(m_coresight->lockTargetInterface(1), status);
            // Releases the lock again. The injected fault is used up by now, so this call succeeds
            // in both rows.
            QCOMPARE(m_coresight->lockTargetInterface(0), 0);
        }
    }

    // The comparators of a revision 1 unit match only addresses below 0x20000000, so a breakpoint
    // in RAM is refused while one in flash still works.
    void revisionOneUnitRefusesAddressesOutsideTheCodeRegion()
    {
        SimPartDescription part = loadPart(QStringLiteral("simcm4"));
        part.fpbRevision = 1;
        // Declared before the driver, so the driver is destroyed first, while the link it points
        // to still exists.
        SimArmBench sim;
        Coresight coresight(hostPathDescription());
        QVERIFY(startVariant(sim, part, coresight));
        QCOMPARE(coresight.core(0)->breakpoints().hardware()->revision(), 1u);
        QCOMPARE(coresight.setBreakpoint(kLoopCode, 0), int(Status::DebugSetBreakpointFailed));
        QCOMPARE(coresight.setBreakpoint(0x106, 0), 0);
        // The upper halfword of the word at 0x104.
        quint8 comparator[4] = {};
        QCOMPARE(coresight.readMemoryStatus(CoresightHwBreakpoint::kFpComp0, 4, comparator), 0);
        // The top two bits choose the halfword, binary 10 for the upper one. The rest is the word
        // address 0x104 with the enable bit 0 set, which together gives 0x80000105.
        QCOMPARE(qFromLittleEndian<quint32>(comparator), 0x80000105u);
        QCOMPARE(coresight.run(), 0);
        QVERIFY(waitHalted(coresight));
        quint32 pc = 0;
        QCOMPARE(coresight.readCoreRegister(kPc, pc), 0);
        QCOMPARE(pc, 0x106u);
        coresight.disconnect();
    }

    void blocksSplitAtTheOneKiBBoundary()
    {
        SimPartDescription part = loadPart(QStringLiteral("simcm4"));
        // This access port identification makes the driver use a boundary of 1 KiB in place of 4
        // KiB.
        part.apIdr = 0x04770031;
        SimArmBench sim;
        Coresight coresight(hostPathDescription());
        QVERIFY(startVariant(sim, part, coresight));
        QCOMPARE(coresight.core(0)->tarBoundary(), 1024u);
        // Crosses the boundary twice: 16 bytes up to 0x400, a full 1024, then the remaining 1008.
        checkRoundTrip(coresight, sim, kRam + 0x3F0, 2048);
        coresight.disconnect();
    }

    void armv8mCoreRefusesWatchpoints()
    {
        SimPartDescription part = loadPart(QStringLiteral("simcm4"));
        // A CPUID from which the driver recognises an Armv8-M core. Connecting and programming
        // still have to work, and only the watchpoint is refused.
        part.cpuid = 0x410FD211;
        SimArmBench sim;
        Coresight coresight(hostPathDescription());
        QVERIFY(startVariant(sim, part, coresight));
        QVERIFY(coresight.core(0)->isArmv8M());
        QCOMPARE(coresight.setWatchpoint(kWatchedWord, 4, CoresightDwt::Write),
                 int(Status::DebugSetBreakpointFailed));
        coresight.disconnect();
    }

private:
    // A part that differs from the fixture's, on its own probe, connected and halted at its
    // reset handler.
    static bool startVariant(SimArmBench &sim, const SimPartDescription &part,
                             Coresight &coresight)
    {
        // Uses a loopback address of its own, so this probe can run beside the fixture's.
        if (!sim.start(part, "127.0.0.3"))
            return false;
        coresight.setCommunication(&sim.link());
        // Stops at the first step that fails. The result goes back as a bool because QCOMPARE can
        // only be used in functions that return nothing.
        return coresight.connect() == 0 && programFlash(coresight, sim.part, 0, flashImage()) == 0
                && coresight.resetTarget(Coresight::kResetSystem, true) == 0;
    }

    // Written through the driver, checked on the target's bus, read back through the driver.
    static void checkRoundTrip(Coresight &coresight, SimArmBench &sim, quint32 address, int length)
    {
        const QByteArray data = randomBytes(length);
        QCOMPARE(coresight.writeMemoryStatus(address, quint32(length),
                                             reinterpret_cast<const uint8_t *>(data.constData())),
                 0);
        // Checking the bus between the two transfers tells a bad write from a bad read, and
        // catches an address error that both directions share and that would cancel out.
        QCOMPARE(sim.busBytes(address, length), data);
        QByteArray read(length, '\0');
        QCOMPARE(coresight.readMemoryStatus(address, quint32(length),
                                            reinterpret_cast<uint8_t *>(read.data())),
                 0);
        QCOMPARE(read, data);
    }

    // The fixture's driver connected again with other options.
    void reconnect(quint32 port, bool acceleration, bool underReset = false)
    {
        // A failed comparison in here leaves only this helper. The calling test goes on, though it
        // is already marked as failed.
        QCOMPARE(m_coresight->disconnect(), 0);
        const QJsonObject information{{QStringLiteral("Core id"), QStringLiteral("0xC24")},
                                      {QStringLiteral("Firmware acceleration"), acceleration}};
        // The lambda keeps its own copy of the JSON object, so the lookup does not depend on the
        // local variable.
        m_coresight = std::make_unique<Coresight>(ArmTargetDescription::fromKeys(
                [information](const QString &key) { return information.value(key); }));
        m_coresight->setCommunication(&m_sim.link());
        m_coresight->setPort(port);
        // JTAG needs the instruction register length of every device in the chain. This and the
        // other options have to be set before connect(), which uses them.
        m_coresight->setIrLengths(m_sim.part.jtagIrLengths);
        m_coresight->setConnectUnderReset(underReset);
        m_coresight->setHaltOnConnect(true);
        QCOMPARE(m_coresight->connect(), 0);
    }

    // The value stays in the simulator after the test, so a caller has to set it back to 1.
    void setRegisterReadyPolls(int polls)
    {
        m_sim.arm->withTarget([polls](SimArmTarget &t) {
            t.core().setRegisterReadyPolls(polls);
            return 0;
        });
    }

    // Counts the reads before the power-up acknowledge appears, with -1 for never. A caller has to
    // set it back to 0, or the next connect suffers from it.
    void setPowerUpDelay(int reads)
    {
        m_sim.arm->withTarget([reads](SimArmTarget &t) {
            t.debugPort().setPowerUpDelay(reads);
            return 0;
        });
    }

    // The reference belongs to the current driver and becomes invalid when reconnect() replaces
    // it, so it is fetched anew for each use.
    CoresightCore &current() { return *m_coresight->core(m_coresight->currentCore()); }

    // Writes the code and points the core at it without starting it. The core has to be halted,
    // since registers cannot be written while it runs.
    void loadProgram(quint32 address, const QByteArray &code)
    {
        QVERIFY(m_coresight->isHalted());
        QCOMPARE(m_coresight->writeMemoryStatus(address, quint32(code.size()),
                                                reinterpret_cast<const uint8_t *>(code.constData())),
                 0);
        // xPSR comes before the pc so that the Thumb bit is set whatever ran before.
        QCOMPARE(m_coresight->writeCoreRegisterStatus(16, kXpsrThumb), 0);
        QCOMPARE(m_coresight->writeCoreRegisterStatus(kPc, address), 0);
    }

    quint32 reg(int number)
    {
        // If the read fails, the caller gets this conspicuous value along with a warning, and its
        // comparison then fails.
        quint32 value = 0xDEADBEEF;
        if (m_coresight->readCoreRegister(number, value) != 0)
            qWarning("register %d unreadable", number);
        return value;
    }

    // Reads through the driver and puts the word together in the target's little-endian order. A
    // failed read logs a warning and leaves the zeros the buffer started with.
    quint32 word(quint32 address)
    {
        quint8 bytes[4] = {};
        if (m_coresight->readMemoryStatus(address, 4, bytes) != 0)
            qWarning("word at 0x%08x unreadable", address);
        return qFromLittleEndian<quint32>(bytes);
    }

    SimArmBench m_sim;
    // Points to the link inside m_sim. Being declared after m_sim, it is destroyed before it.
    std::unique_ptr<Coresight> m_coresight;
};

QTEST_GUILESS_MAIN(TestCoresightSim)
#include "tst_coresightsim.moc"

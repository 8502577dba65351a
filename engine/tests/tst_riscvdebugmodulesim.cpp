// The RISC-V debug stack end to end: the debug module on a command channel over the network
// transport, against the simulated probe with its RISC-V part behind port 10. The probe's packet
// log shows the bytes; the simulated part shows what they did.

#include "enginedebuglines.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/qforgedap.h"
#include "logging.h"
#include "logcapture.h"
#include "riscv/dm/riscv_debugmodule.h"
#include "riscv/dm/riscv_dtm.h"
#include "riscv/dm/riscv_registers.h"
#include "riscv/dm/riscv_triggers.h"
#include "riscvsimpart.h"
#include "simprobelink.h"
#include "statustable.h"
#include "testbytes.h"

#include "simbus.h"
#include "simriscvadaptercommands.h"
#include "simriscvdebugmodule.h"
#include "simriscvdtm.h"
#include "simriscvhart.h"
#include "simriscvtarget.h"

#include <QDeadlineTimer>
#include <QtEndian>
#include <QtTest>
#include <functional>

using PartTweak = std::function<void(SimRiscvPartDescription &)>;
using DebugOperation = std::function<int(RiscV_DebugModule &)>;
// Lets QVariant carry the callables, so that a data row can hold a change to the part or an
// operation to run.
Q_DECLARE_METATYPE(PartTweak)
Q_DECLARE_METATYPE(DebugOperation)

namespace {

using namespace RiscvSimPart;

// Debug-module registers as the tests name them.
constexpr quint32 kAbstractCs = 0x16;
constexpr quint32 kCommand = 0x17;
constexpr quint32 kAbstractAuto = 0x18;

// Waits for answers that must come are long; they end as soon as the answer is there.
constexpr int kHaltWaitMs = 3000;

// Low byte first, the order of the multi-byte fields in the packets compared below.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// One DMI scan of a 7-bit address as the probe shifts it: op | data << 2, then
// (address << 2) | (data >> 30) in two bytes.
QByteArray dmiScan(quint8 op, quint32 data, quint32 address)
{
    // The shift drops the top two data bits from the 32-bit word, and the 16-bit part takes them
    // up again. For op 2, data 0x80000001 and address 0x10 the low word is 2 | 4 = 6 and the high
    // part 0x40 | 2 = 0x42, which gives 06 00 00 00 42 00.
    QByteArray scan = u32(op | data << 2);
    const quint16 high = quint16(address << 2 | data >> 30);
    scan.append(char(high & 0xFF));
    scan.append(char(high >> 8));
    return scan;
}

// A DMI operation read back from the wire.
struct DmiAccess
{
    quint8 op;
    quint32 address;
    quint32 data;
    bool operator==(const DmiAccess &other) const
    {
        return op == other.op && address == other.address && data == other.data;
    }
};

// The request packets without the lead byte of queued commands.
QList<QByteArray> commands(const QList<QByteArray> &packets)
{
    QList<QByteArray> found;
    // Queued and directly sent commands come out in the same form, so the callers can test the
    // command id at index 0.
    for (const QByteArray &packet : packets)
        found << (packet.startsWith('\xA1') ? packet.mid(1) : packet);
    return found;
}

// Every DMI scan of the extended transfers in the packets, decoded by the scan layout.
QList<DmiAccess> dmiAccesses(const QList<QByteArray> &packets)
{
    QList<DmiAccess> found;
    for (const QByteArray &command : commands(packets)) {
        // Nine bytes come before the first unit: the id, a 16-bit unit count, the width, a zero
        // byte and a 32-bit zero. Anything shorter, or with another id, holds no scans.
        if (command.size() < 9 || quint8(command.at(0)) != 0x05)
            continue;
        const int width = quint8(command.at(3));
        // A unit is a kind byte, an instruction byte and then the scan data. The bound leaves out
        // a last unit that is not complete, so mid() below gets its full width.
        for (int at = 9; at + 2 + width <= command.size(); at += 2 + width) {
            // Instruction 0x11 with six bytes is a DMI scan. This passes over the four-byte dtmcs
            // scan on instruction 0x10.
            if (quint8(command.at(at + 1)) != 0x11 || width != 6)
                continue;
            const QByteArray scan = command.mid(at + 2, width);
            const quint32 low = qFromLittleEndian<quint32>(scan.constData());
            const quint16 high = qFromLittleEndian<quint16>(scan.constData() + 4);
            // Undoes dmiScan(): 06 00 00 00 42 00 gives low 6 and high 0x42, so op 2, address 0x42
            // >> 2 = 0x10 and data 1 | 2 << 30 = 0x80000001.
            found.append({quint8(low & 3), quint32(high >> 2), low >> 2 | quint32(high & 3) << 30});
        }
    }
    return found;
}

// The data of the DMI writes to one register, in order.
QList<quint32> writesTo(const QList<QByteArray> &packets, quint32 address)
{
    QList<quint32> found;
    for (const DmiAccess &access : dmiAccesses(packets)) {
        // The op has to be checked too, because a read and the nop behind it carry the same
        // register address.
        if (access.op == RiscV_Dtm::DmiWrite && access.address == address)
            found.append(access.data);
    }
    return found;
}

// The probe's own RISC-V commands among the requests (0x80 to 0x86).
QList<QByteArray> probeCommands(const QList<QByteArray> &packets, QList<quint8> ids)
{
    QList<QByteArray> found;
    for (const QByteArray &command : commands(packets)) {
        // The empty test must come first, since at(0) needs at least one byte.
        if (!command.isEmpty() && ids.contains(quint8(command.at(0))))
            found << command;
    }
    return found;
}

// The dtmcs of a transport whose address width the simulated one cannot have: answers the
// 32-bit dtmcs scan and leaves every other command to the part.
class DtmcsOverride : public SimAdapterCommandHandler
{
public:
    // Builds dtmcs by its fields: version 1 in the lowest bits, abits from bit 4 and an idle count
    // of 1 from bit 12. An abits of 31 gives 0x11F1.
    explicit DtmcsOverride(quint32 abits)
        : m_dtmcs(1 | abits << 4 | 1 << 12)
    { }
    bool handleCommand(SimAdapterContext &, const QByteArray &command, QByteArray &reply) override
    {
        // 05, u16 units, width 4, 00, u32 0, then the unit: kind 14 on instruction 0x10
        if (command.size() < 15 || quint8(command.at(0)) != 0x05 || command.at(3) != 4
            || command.at(10) != 0x10)
            return false;
        // The reply repeats the command id and the count of one unit, followed by the 32 bits
        // scanned out.
        reply = hex("05 0100") + u32(m_dtmcs);
        return true;
    }

private:
    quint32 m_dtmcs;
};

// Compares only the end of each text, so whatever a message has in front of the note does not
// matter. An empty list gives false.
bool endsWithOne(const QStringList &texts, const QString &tail)
{
    for (const QString &text : texts) {
        if (text.endsWith(tail))
            return true;
    }
    return false;
}

} // namespace

// Each data row gets its own probe, part, channel and debug module from init(). A test that needs
// a different part calls start() again with a tweak. Most tests then connect, clear the packet
// log, run one operation, and check both the bytes sent and the state of the simulated part.
class TestRiscvDebugModuleSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectSequence();
    void connectUnderResetHaltsAtTheVector_data();
    void connectUnderResetHaltsAtTheVector();
    void debugModuleVersions_data();
    void debugModuleVersions();
    void unsupportedAddressWidthFailsTheConnect_data();
    void unsupportedAddressWidthFailsTheConnect();
    void idCodeWithWrongEchoRaisesAndReleasesReset();
    void dmiScansOnTheWire();
    void memoryPieces_data();
    void memoryPieces();
    void largeRangeRoundTrips();
    void unmappedAccessFailsAndTheNextWorks();
    void dmiErrorFailsTheAccessAndTheNextWorks_data();
    void dmiErrorFailsTheAccessAndTheNextWorks();
    void registersWriteAndReadBack();
    void readAllMatchesSingleReads();
    void abstractCommandErrors_data();
    void abstractCommandErrors();
    void runControl();
    void triggersFoundMatchThePart();
    void breakpointStopsTheHartAndRunStepsOffIt();
    void breakpointFailures_data();
    void breakpointFailures();
    void probeSilentOnRunControl();
    void cutProbeReplyFails_data();
    void cutProbeReplyFails();
    void algorithmStartRequest();

private:
    bool start(const PartTweak &tweak = {});
    // Polls the debug module until the hart reports halted or the wait ends.
    bool waitHalted();
    // The simulated part's state, read under its lock.
    bool partHalted()
    {
        return m_riscv->withTarget([](SimRiscvTarget &t) { return t.hart().isHalted(); });
    }
    bool partRunning()
    {
        return m_riscv->withTarget([](SimRiscvTarget &t) { return t.hart().isRunning(); });
    }
    quint32 partDpc()
    {
        return m_riscv->withTarget([](SimRiscvTarget &t) { return t.hart().dpc(); });
    }
    bool partResetLine()
    {
        return m_riscv->withTarget([](SimRiscvTarget &t) { return t.resetLine(); });
    }
    QList<QByteArray> requests() const { return m_link.requests(); }

    // The description as loaded from the file. start() changes only a copy, so a tweak does not
    // reach the next test.
    SimRiscvPartDescription m_part;
    SimProbeLink m_link;
    std::shared_ptr<SimRiscvAdapterCommands> m_riscv;
    // Declared after the link and before the debug module, because it holds a pointer to the first
    // and is itself pointed to by the second. Members are destroyed in reverse order, so the users
    // go first.
    std::unique_ptr<Qforgedap> m_channel;
    std::unique_ptr<RiscV_DebugModule> m_dm;
};

void TestRiscvDebugModuleSim::initTestCase()
{
    QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    QString error;
    // When this fails Qt Test runs none of the test functions, so they can rely on a loaded part
    // description.
    QVERIFY2(SimRiscvPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/parts/simrv32.json"), m_part,
                     &error),
             qPrintable(error));
}

void TestRiscvDebugModuleSim::init()
{
    QVERIFY(start());
}

// Takes things down in the reverse order of their building. start() calls it as well, the first
// time before anything exists, so each step has to work on an empty fixture.
void TestRiscvDebugModuleSim::cleanup()
{
    m_dm.reset();
    m_channel.reset();
    m_riscv.reset();
    m_link.stop();
}

// Builds the whole stack: probe, part, open link, channel, debug module. It does not connect to
// the hart; each test calls initialize() itself, with the arguments it needs.
bool TestRiscvDebugModuleSim::start(const PartTweak &tweak)
{
    // init() has already started a fixture when a test calls start() with a tweak, so the old one
    // has to go first.
    cleanup();
    QString error;
    if (!m_link.start(SimProbeSettings(), "127.0.0.2", &error)) {
        qWarning("probe did not start: %s", qPrintable(error));
        return false;
    }
    SimRiscvPartDescription part = m_part;
    // An empty std::function tests as false, and calling it would throw.
    if (tweak)
        tweak(part);
    m_riscv = SimRiscvAdapterCommands::install(m_link.probe().core(), part);
    if (!m_link.link().open(m_link.device(), OPERATION_DEBUG_LINK))
        return false;
    m_channel = std::make_unique<Qforgedap>(TargetProtocol::PortRiscvJtag);
    m_channel->setCommunication(&m_link.link());
    m_channel->setFirmwareVersion(QVersionNumber(1, 6, 7));
    m_dm = std::make_unique<RiscV_DebugModule>(m_channel.get());
    // The connect tests count requests from index 0, so nothing sent while the link was opened may
    // stay in the log.
    m_link.probe().packetLog().clear();
    return true;
}

// Polls without a pause for up to kHaltWaitMs. A failed status read ends the wait at once and
// gives false, the same result as a hart that never halts.
bool TestRiscvDebugModuleSim::waitHalted()
{
    const QDeadlineTimer deadline(kHaltWaitMs);
    while (!deadline.hasExpired()) {
        bool halted = false;
        if (m_dm->isHalted(halted) != 0)
            return false;
        if (halted)
            return true;
    }
    return false;
}

void TestRiscvDebugModuleSim::connectSequence()
{
    // Debug lines and capture must both be there before initialize(), because the notes checked at
    // the end are logged during the connect.
    EngineDebugLines debugLines;
    LogCapture capture;
    QCOMPARE(m_dm->initialize(false, true), 0);

    const QList<QByteArray> sent = requests();
    // Seven packets are fixed below, so this asks for at least one more behind them.
    QVERIFY(sent.size() > 7);
    // The packets are compared as sent, not through commands(), so a lead byte on one of these
    // seven would fail the test. The scan length is set twice: 0x20, 32 bits, for reading dtmcs,
    // and 0x29, 41 bits, once abits is known from it.
    const QList<QByteArray> expected{
            hex("02 0a"),
            hex("14 0a") + QByteArray(20, char(0xFF)),
            hex("13 05 20 000000000000 0000 0000 00 05"),
            hex("16 00"),
            // dtmcs: one unit of kind 14 on instruction 0x10, 32 bits
            hex("05 0100 04 00 00000000 0e 10 00000000"),
            // dmi: abits 7 + 34 = 41 bits
            hex("13 05 29 000000000000 0000 0000 00 05"),
            // sbcs (0x38) read, then the scan that brings its value out
            hex("05 0200 06 00 00000000 0e 11") + dmiScan(1, 0, 0x38) + hex("0e 11")
                    + dmiScan(0, 0, 0x38),
    };
    QCOMPARE(sent.mid(0, expected.size()), expected);
    // After the fixed start the number of packets is left open, but an extended transfer among
    // them must have the six-byte width of a DMI scan.
    for (const QByteArray &command : commands(sent.mid(expected.size()))) {
        if (quint8(command.at(0)) == 0x05)
            QCOMPARE(int(command.at(3)), 6);
    }
    QCOMPARE(m_dm->dtm().idCode(), m_part.common.jtagIdcode);
    // The 41 bits of a DMI scan rounded up to whole bytes.
    QCOMPARE(int(m_dm->dtm().scanLength()), 6);
    QCOMPARE(m_dm->harts(), 1u);
    QVERIFY(partHalted());

    const QStringList notes = capture.texts("coredll", QtDebugMsg);
    QVERIFY(notes.contains(QStringLiteral("Debug Module Version 0.13")));
    QVERIFY(notes.contains(QStringLiteral(" Harts number: 1")));
    // dmcontrol of the connect: dmactive, haltreq, setresethaltreq
    QVERIFY(writesTo(sent, 0x10).contains(0x80000009u));
}

void TestRiscvDebugModuleSim::connectUnderResetHaltsAtTheVector_data()
{
    QTest::addColumn<bool>("haltAfterConnect");
    QTest::addColumn<quint32>("dmcontrol");
    // haltreq and dmactive either way; setresethaltreq or clrresethaltreq
    QTest::newRow("halt after connect") << true << 0x80000009u;
    // Against the row above only one bit moves: 0x80000009 has bits 31, 3 and 0 set, while
    // 0x80000005 has bit 2 in place of bit 3.
    QTest::newRow("no reset-halt request") << false << 0x80000005u;
}

void TestRiscvDebugModuleSim::connectUnderResetHaltsAtTheVector()
{
    QFETCH(bool, haltAfterConnect);
    QFETCH(quint32, dmcontrol);
    QCOMPARE(m_dm->initialize(true, haltAfterConnect), 0);
    const QList<QByteArray> sent = commands(requests());
    // The line is asserted before the transport is touched and released after the hart
    // selection, so the hart leaves reset halted.
    QCOMPARE(sent.at(1), hex("0a 01"));
    QCOMPARE(sent.at(2).left(2), hex("14 0a"));
    // indexOf() gives -1 when the release was never sent. Asking for more than 2 thus proves both
    // that it was sent and that it came after the line was asserted and the transport touched.
    const qsizetype released = sent.indexOf(hex("0a 00"));
    QVERIFY(released > 2);
    // Only requests from before the release are searched, so this is the dmcontrol value in force
    // when the hart leaves reset.
    QCOMPARE(writesTo(sent.mid(0, released), 0x10).constLast(), dmcontrol);
    QVERIFY(!partResetLine());
    // Holds in both rows, since haltreq is set in either dmcontrol value. The dpc at the reset
    // vector shows that no instruction has moved the hart on.
    QVERIFY(partHalted());
    QCOMPARE(partDpc(), m_part.resetVector);
    uint32_t pc = 0;
    // Asks for the same address through the debug stack, where partDpc() looked into the simulated
    // part directly.
    QCOMPARE(m_dm->readRegister(RiscVRegisterPc, pc), 0);
    QCOMPARE(pc, m_part.resetVector);
}

void TestRiscvDebugModuleSim::debugModuleVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("note");
    QTest::newRow("none") << 0 << 1 << "There is no Debug Module present.";
    // The number is the code in the version field, not a digit of the version: 1 stands for 0.11
    // and 2 for 0.13.
    QTest::newRow("0.11") << 1 << 0 << "Debug Module Version 0.11";
    QTest::newRow("0.13") << 2 << 0 << "Debug Module Version 0.13";
}

void TestRiscvDebugModuleSim::debugModuleVersions()
{
    QFETCH(int, version);
    QFETCH(int, status);
    QFETCH(QString, note);
    // Has to be set before initialize(), which reads the version while connecting.
    m_riscv->withTarget([version](SimRiscvTarget &t) { t.debugModule().setVersion(version); });
    EngineDebugLines debugLines;
    LogCapture capture;
    // Connects under reset, so that the row without a debug module also shows the line being
    // released on failure.
    QCOMPARE(m_dm->initialize(true, true), status);
    QVERIFY(capture.texts("coredll", QtDebugMsg).contains(note));
    QVERIFY(!partResetLine());
    // On failure the release is the last thing sent. A good connect goes on after it, so the
    // position is checked for the failing row only.
    if (status != 0)
        QCOMPARE(commands(requests()).constLast(), hex("0a 00"));
}

void TestRiscvDebugModuleSim::unsupportedAddressWidthFailsTheConnect_data()
{
    QTest::addColumn<quint32>("abits");
    // A scan is abits + 34 bits long: 31 gives 65, one more than a 64-bit word holds, and 63, the
    // most the six-bit field can say, gives 97.
    QTest::newRow("31 bits") << 31u;
    QTest::newRow("63 bits") << 63u;
    // Six bits reach register addresses up to 0x3F only.
    QTest::newRow("too few for the module's registers") << 6u;
}

void TestRiscvDebugModuleSim::unsupportedAddressWidthFailsTheConnect()
{
    QFETCH(quint32, abits);
    // Goes onto the same port as the simulated part. It answers the dtmcs scan itself and returns
    // false for the rest, so the connect runs normally up to that point.
    m_link.probe().core().installAdapterHandler(SimRiscvAdapterCommands::kPort,
                                                std::make_shared<DtmcsOverride>(abits));
    QCOMPARE(m_dm->initialize(true, true), int(Status::Failed));
    const QList<QByteArray> sent = commands(requests());
    // No scan of the unsupported length is configured or made; the reset line is released.
    QCOMPARE(sent.constLast(), hex("0a 00"));
    // The extended transfer that read dtmcs stands directly before the release, which leaves no
    // place for a 13 command with a new scan length.
    QCOMPARE(sent.at(sent.size() - 2).left(1), hex("05"));
    QVERIFY(!partResetLine());
}

void TestRiscvDebugModuleSim::idCodeWithWrongEchoRaisesAndReleasesReset()
{
    // 0x16 is the id code request, the fourth packet in connectSequence(). By then the reset line
    // is already asserted.
    m_link.probe().core().injectFault(
            {SimFault::Kind::WrongEcho, 0, SimRequestFilter::adapterCommand(0x16), 1});
    // Must be announced before the call. Qt Test also fails the test if the message does not come.
    QTest::ignoreMessage(QtCriticalMsg, "Dap id code response error.");
    try {
        m_dm->initialize(true, true);
        QFAIL("no DapException");
    } catch (const DapException &error) {
        // The caller turns it into its status.
        QCOMPARE(error.getCode(), DapException::kCommandFailed);
    }
    QCOMPARE(commands(requests()).constLast(), hex("0a 00"));
    QVERIFY(!partResetLine());
}

void TestRiscvDebugModuleSim::dmiScansOnTheWire()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    RiscV_Dtm &dtm = m_dm->dtm();

    // dmcontrol (0x10) = 0x80000001, op 2: the data's top two bits go to the address bytes.
    m_link.probe().packetLog().clear();
    // The first write is only queued and the second, with true, sends both. That is why one packet
    // with a unit count of 2 is expected.
    QCOMPARE(dtm.dmiWrite(0x10, 0x80000001, false), 0);
    QCOMPARE(dtm.dmiWrite(0x10, 0x00000001, true), 0);
    QCOMPARE(requests(),
             QList<QByteArray>{hex("05 0200 06 00 00000000 0e 11 060000004200"
                                   " 0e 11 060000004000")});

    // dmstatus (0x11), op 1, then a nop that brings the value out.
    m_link.probe().packetLog().clear();
    // A DMI read gives its value one scan later, so one dmiRead() takes two scans. The nop repeats
    // the address, 0x11 << 2 = 0x44, with op 0.
    uint32_t dmstatus = 0;
    QCOMPARE(dtm.dmiRead(0x11, dmstatus), 0);
    QCOMPARE(requests(),
             QList<QByteArray>{hex("05 0200 06 00 00000000 0e 11 010000004400"
                                   " 0e 11 000000004400")});
    // Taken from the simulated part and not written as a constant, so the check follows the part's
    // present state.
    const quint32 expected = m_riscv->withTarget(
            [](SimRiscvTarget &t) { return t.debugModule().read(SimRiscvDebugModule::DmStatus); });
    QCOMPARE(dmstatus, expected);
}

void TestRiscvDebugModuleSim::memoryPieces_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<quint32>>("writeCommands");
    QTest::addColumn<QList<quint32>>("readCommands");

    // In a command word 0x02 in the top byte means memory access, bits 20 to 22 the size (0 byte,
    // 1 half-word, 2 word), bit 19 post-increment and bit 16 write. From 0x101 one byte reaches
    // 0x102, a half-word 0x104, and a word takes the last four bytes.
    QTest::newRow("7 bytes at an odd address: byte, half-word, word")
            << kRam + 0x101 << 7 << QList<quint32>{0x02010000, 0x02110000, 0x02210000}
            << QList<quint32>{0x02000000, 0x02100000, 0x02200000};
    QTest::newRow("one aligned word, no post-increment")
            << kRam + 0x100 << 4 << QList<quint32>{0x02210000} << QList<quint32>{0x02200000};
    // 2 bytes reach 0x104, 20 bytes reach 0x118 and 1 byte is left: 23 in all. The five words need
    // just one command word, 0x0229 with bit 19 set, since the later transfers start from the data
    // accesses.
    QTest::newRow("half-word, five words in one command, byte")
            << kRam + 0x102 << 23 << QList<quint32>{0x02110000, 0x02290000, 0x02010000}
            << QList<quint32>{0x02100000, 0x02280000, 0x02000000};
}

void TestRiscvDebugModuleSim::memoryPieces()
{
    QFETCH(quint32, address);
    QFETCH(int, length);
    QFETCH(QList<quint32>, writeCommands);
    QFETCH(QList<quint32>, readCommands);
    QCOMPARE(m_dm->initialize(false, true), 0);

    const QByteArray data = pattern(length);
    m_link.probe().packetLog().clear();
    QCOMPARE(m_dm->writeMemory(address, quint32(length),
                               reinterpret_cast<const uint8_t *>(data.constData())),
             0);
    QCOMPARE(writesTo(requests(), kCommand), writeCommands);
    // True for the 23-byte row only. There abstractauto is switched on with 1 for the run of words
    // and must be back at 0 afterwards, or later data accesses would start commands as well.
    const bool block = writeCommands.size() > 1 && length > 8;
    QCOMPARE(writesTo(requests(), kAbstractAuto),
             block ? (QList<quint32>{1, 0}) : QList<quint32>{});

    // Reads the bytes from the part's bus, not through the debug module, so a wrong write cannot
    // be hidden by an equally wrong read.
    QByteArray onBus(length, '\0');
    QVERIFY(m_riscv->withTarget([&](SimRiscvTarget &t) {
        return t.bus().readBytes(address, reinterpret_cast<quint8 *>(onBus.data()),
                                 quint32(length));
    }));
    QCOMPARE(onBus, data);

    m_link.probe().packetLog().clear();
    QByteArray back(length, '\0');
    QCOMPARE(m_dm->readMemory(address, quint32(length), reinterpret_cast<uint8_t *>(back.data())),
             0);
    QCOMPARE(back, data);
    // The read is cut into the same pieces as the write, with bit 16 clear.
    QCOMPARE(writesTo(requests(), kCommand), readCommands);
}

void TestRiscvDebugModuleSim::largeRangeRoundTrips()
{
    // The range ends 0xA006 bytes into the RAM, so the part is given 64 KiB for this test.
    QVERIFY(start([](SimRiscvPartDescription &part) { part.common.ram = {{kRam, 0x10000}}; }));
    QCOMPARE(m_dm->initialize(false, true), 0);
    // Three bytes past a word boundary: one byte comes first, then 10240 words, and a half-word is
    // left at the end.
    const quint32 address = kRam + 3;
    const QByteArray data = pattern(40 * 1024 + 3, 7, 1);
    QCOMPARE(m_dm->writeMemory(address, quint32(data.size()),
                               reinterpret_cast<const uint8_t *>(data.constData())),
             0);
    QByteArray back(data.size(), '\0');
    QCOMPARE(m_dm->readMemory(address, quint32(back.size()),
                              reinterpret_cast<uint8_t *>(back.data())),
             0);
    QVERIFY(back == data);
    QByteArray onBus(data.size(), '\0');
    QVERIFY(m_riscv->withTarget([&](SimRiscvTarget &t) {
        return t.bus().readBytes(address, reinterpret_cast<quint8 *>(onBus.data()),
                                 quint32(onBus.size()));
    }));
    QVERIFY(onBus == data);
}

void TestRiscvDebugModuleSim::unmappedAccessFailsAndTheNextWorks()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    const QByteArray data = hex("11223344 55667788");
    m_link.probe().packetLog().clear();
    QCOMPARE(m_dm->writeMemory(kUnmapped, 8, reinterpret_cast<const uint8_t *>(data.constData())),
             int(Status::Failed));
    // cmderr cleared
    QCOMPARE(writesTo(requests(), kAbstractCs), QList<quint32>{0x700});
    // The failing read uses the same eight bytes of unmapped space, so both directions are tried
    // before the good access.
    QByteArray back(8, '\0');
    QCOMPARE(m_dm->readMemory(kUnmapped, 8, reinterpret_cast<uint8_t *>(back.data())),
             int(Status::Failed));

    // Works only if both failures above cleared cmderr, because a debug module starts no abstract
    // command while that field is set.
    QCOMPARE(m_dm->writeMemory(kRam, 8, reinterpret_cast<const uint8_t *>(data.constData())), 0);
    QCOMPARE(m_dm->readMemory(kRam, 8, reinterpret_cast<uint8_t *>(back.data())), 0);
    QCOMPARE(back, data);
}

void TestRiscvDebugModuleSim::dmiErrorFailsTheAccessAndTheNextWorks_data()
{
    // Scans count from 1 once the fault is armed: 1 is the data1 write with the address, 2 the
    // command write and 3 the data0 read.
    QTest::addColumn<int>("scan");
    QTest::addColumn<int>("dmiStatus");
    // A read of one word: data1 and command (one transfer), data0 and the nop, then abstractcs.
    QTest::newRow("busy command write") << 2 << int(SimRiscvDtm::StatusBusy);
    QTest::newRow("failed data0 read") << 3 << int(SimRiscvDtm::StatusFailed);
    QTest::newRow("busy address write") << 1 << int(SimRiscvDtm::StatusBusy);
}

void TestRiscvDebugModuleSim::dmiErrorFailsTheAccessAndTheNextWorks()
{
    QFETCH(int, scan);
    QFETCH(int, dmiStatus);
    QCOMPARE(m_dm->initialize(false, true), 0);
    const QByteArray data = hex("a1b2c3d4");
    // Written before the fault is armed, so that only the read is hit and the word in RAM is known
    // to be good.
    QCOMPARE(m_dm->writeMemory(kRam, 4, reinterpret_cast<const uint8_t *>(data.constData())), 0);

    m_riscv->withTarget(
            [&](SimRiscvTarget &t) { t.dtm().injectDmiStatus(scan, quint8(dmiStatus)); });
    QByteArray back(4, '\0');
    QCOMPARE(m_dm->readMemory(kRam, 4, reinterpret_cast<uint8_t *>(back.data())),
             int(Status::Failed));
    // Blanked again so that bytes left by the failed read cannot pass for the result of the second
    // one.
    back.fill('\0');
    // A DMI error stays set in the transport until it is reset, so this read succeeds only when
    // the failed one cleaned up after itself.
    QCOMPARE(m_dm->readMemory(kRam, 4, reinterpret_cast<uint8_t *>(back.data())), 0);
    QCOMPARE(back, data);
}

void TestRiscvDebugModuleSim::registersWriteAndReadBack()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    m_link.probe().packetLog().clear();
    // The command expected for this write adds up as 0x00200000 for the size, 0x00020000 for
    // transfer, 0x00010000 for write and 0x1005 for x5, together 0x00231005.
    QCOMPARE(m_dm->writeRegister(5, 0x12345678), 0);
    // access register: aarsize 2, transfer, write, x5
    QCOMPARE(writesTo(requests(), kCommand), QList<quint32>{0x00231005});
    QCOMPARE(m_dm->writeRegister(RiscVRegisterPc, kLoop), 0);

    m_link.probe().packetLog().clear();
    uint32_t value = 0;
    QCOMPARE(m_dm->readRegister(5, value), 0);
    QCOMPARE(value, 0x12345678u);
    QCOMPARE(m_dm->readRegister(RiscVRegisterPc, value), 0);
    QCOMPARE(value, kLoop);
    // Register reads go through the probe's own command 0x80 and not through DMI scans. The number
    // follows low byte first: 0x1005 is x5 and 0x07B1 is dpc, which holds the pc of a halted hart.
    QCOMPARE(requests(), (QList<QByteArray>{hex("80 05100000"), hex("80 b1070000")}));
    QCOMPARE(partDpc(), kLoop);
}

void TestRiscvDebugModuleSim::readAllMatchesSingleReads()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    // Starts at 1 because x0 is fixed at zero. Each register gets a different value, x7 for
    // example 0xA5000777, so a shifted or swapped entry would show.
    for (uint32_t number = 1; number < 32; ++number)
        QCOMPARE(m_dm->writeRegister(number, 0xA5000000 + number * 0x111), 0);
    QList<uint32_t> all;
    QCOMPARE(m_dm->readAllRegisters(all), 0);
    // The whole set, x0 to x31 and then the pc, however much of it one reply carries.
    QCOMPARE(all.size(), 33);
    for (int number = 0; number < all.size(); ++number) {
        // Filled with a value none of the registers was given, so a read that stored nothing would
        // not match. The last pass asks for number 32, which has to be the pc, as in the list.
        uint32_t value = 0xFFFFFFFF;
        QCOMPARE(m_dm->readRegister(uint16_t(number), value), 0);
        QCOMPARE(all.at(number), value);
    }
    QCOMPARE(all.at(0), 0u);
    QCOMPARE(all.at(7), 0xA5000000u + 7 * 0x111);
    QCOMPARE(all.at(31), 0xA5000000u + 31 * 0x111);
}

void TestRiscvDebugModuleSim::abstractCommandErrors_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("busyReads");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QList<quint32>>("cleared");
    QTest::newRow("hart running") << true << 0 << "Abstract command error: halt/resume"
                                  << QList<quint32>{0x700};
    // Busy is a state that passes and not an error code, so nothing is written to abstractcs to
    // clear it.
    QTest::newRow("busy") << false << 1 << "An abstract command is currently being executed."
                          << QList<quint32>{};
}

void TestRiscvDebugModuleSim::abstractCommandErrors()
{
    QFETCH(bool, running);
    QFETCH(int, busyReads);
    QFETCH(QString, note);
    QFETCH(QList<quint32>, cleared);
    QCOMPARE(m_dm->initialize(false, true), 0);
    // initialize() leaves the hart halted, so the first row has to set it running to provoke the
    // halt/resume error.
    if (running)
        QCOMPARE(m_dm->run(), 0);
    // Set after the connect, so that the register write below is the access that meets the busy
    // flag. The 0 of the first row asks for no busy answers.
    m_riscv->withTarget(
            [busyReads](SimRiscvTarget &t) { t.debugModule().setBusyReads(busyReads); });

    EngineDebugLines debugLines;
    LogCapture capture;
    m_link.probe().packetLog().clear();
    QCOMPARE(m_dm->writeRegister(5, 1), int(Status::Failed));
    QVERIFY(endsWithOne(capture.texts("coredll", QtDebugMsg), note));
    QCOMPARE(writesTo(requests(), kAbstractCs), cleared);
}

void TestRiscvDebugModuleSim::runControl()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    bool halted = false;
    QCOMPARE(m_dm->isHalted(halted), 0);
    QVERIFY(halted);

    QCOMPARE(m_dm->run(), 0);
    QCOMPARE(m_dm->isHalted(halted), 0);
    QVERIFY(!halted);
    QCOMPARE(m_dm->halt(), 0);
    // halt() returning 0 means the request went through. The halted state is polled for
    // separately.
    QVERIFY(waitHalted());

    // The argument decides how the hart leaves reset: running for false, halted at the reset
    // vector for true.
    QCOMPARE(m_dm->resetTarget(false), 0);
    QVERIFY(partRunning());
    QCOMPARE(m_dm->resetTarget(true), 0);
    QVERIFY(waitHalted());
    QCOMPARE(partDpc(), m_part.resetVector);

    // One step runs one instruction.
    QCOMPARE(m_dm->writeMemory(kLoop, 12,
                               reinterpret_cast<const uint8_t *>(hex(kLoopCode).constData())),
             0);
    // The reset above left the pc at the reset vector, so it has to be moved to the loop. The
    // first instruction there is four bytes long and does not jump, which puts the dpc at kLoop +
    // 4 after one step.
    QCOMPARE(m_dm->writeRegister(RiscVRegisterPc, kLoop), 0);
    QCOMPARE(m_dm->step(1), 0);
    QVERIFY(waitHalted());
    QCOMPARE(partDpc(), kLoop + 4);
}

void TestRiscvDebugModuleSim::triggersFoundMatchThePart()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    // The list was filled during initialize(): one entry for each trigger of the part, in index
    // order. kFree as the address marks a trigger that holds no breakpoint.
    const QList<RiscvTrigger> found = m_dm->triggers().triggers();
    QCOMPARE(found.size(), m_part.triggerCount);
    for (int i = 0; i < found.size(); ++i) {
        QCOMPARE(int(found.at(i).index), i);
        QCOMPARE(int(found.at(i).type), m_part.triggerType);
        QCOMPARE(found.at(i).address, RiscvTrigger::kFree);
    }
}

void TestRiscvDebugModuleSim::breakpointStopsTheHartAndRunStepsOffIt()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    const QByteArray code = hex(kLoopCode);
    QCOMPARE(m_dm->writeMemory(kLoop, quint32(code.size()),
                               reinterpret_cast<const uint8_t *>(code.constData())),
             0);
    QCOMPARE(m_dm->writeRegister(RiscVRegisterPc, kLoop), 0);
    const quint32 breakpoint = kLoop + 4;
    QCOMPARE(m_dm->setBreakpoint(breakpoint, 0, 0, RiscV_DebugModule::kBreakpointHardware), 0);
    QVERIFY(m_dm->triggers().hasBreakpoint(breakpoint));

    QCOMPARE(m_dm->run(), 0);
    QVERIFY(waitHalted());
    uint32_t pc = 0;
    QCOMPARE(m_dm->readRegister(RiscVRegisterPc, pc), 0);
    QCOMPARE(pc, breakpoint);

    m_link.probe().packetLog().clear();
    // The hart stands on its own breakpoint and would stop there again at once. So run() takes
    // trigger 0 away (83 00), steps one instruction (86 01 01), sets the trigger again at the same
    // address (82 00) and only then lets the hart go (86 00 00).
    QCOMPARE(m_dm->run(), 0);
    QCOMPARE(probeCommands(requests(), {0x82, 0x83, 0x86}),
             (QList<QByteArray>{hex("83 00"), hex("86 01 01"),
                                hex("82 00") + u32(breakpoint) + u32(0), hex("86 00 00")}));
    // Round the loop and into the breakpoint again.
    QVERIFY(waitHalted());
    QCOMPARE(partDpc(), breakpoint);

    // The trigger was set as a hardware breakpoint and is cleared here with the software type: the
    // address finds it, not the type.
    QCOMPARE(m_dm->clearBreakpoint(breakpoint, RiscV_DebugModule::kBreakpointSoftware), 0);
    QVERIFY(!m_dm->triggers().hasBreakpoint(breakpoint));
    QCOMPARE(m_dm->run(), 0);
    bool halted = true;
    QCOMPARE(m_dm->isHalted(halted), 0);
    QVERIFY(!halted);
}

void TestRiscvDebugModuleSim::breakpointFailures_data()
{
    QTest::addColumn<PartTweak>("tweak");
    QTest::addColumn<DebugOperation>("operation");
    QTest::addColumn<int>("status");
    // Trigger commands the probe receives.
    QTest::addColumn<int>("triggerCommands");

    // An empty function, which makes breakpointFailures() keep the part that init() started.
    const PartTweak plain;
    QTest::newRow("triggers all of another type") << PartTweak([](SimRiscvPartDescription &part) {
        part.triggerType = 4;
    }) << DebugOperation([](RiscV_DebugModule &dm) {
        return dm.setBreakpoint(kLoop, 0, 0, RiscV_DebugModule::kBreakpointHardware);
    }) << 94 << 0;
    QTest::newRow("breakpoint type the module has not")
            << plain << DebugOperation([](RiscV_DebugModule &dm) {
                   return dm.setBreakpoint(kLoop, 0, 0, 1);
               })
            << 94 << 0;
    QTest::newRow("clearing an address no trigger holds")
            << plain << DebugOperation([](RiscV_DebugModule &dm) {
                   return dm.clearBreakpoint(kLoop, RiscV_DebugModule::kBreakpointHardware);
               })
            << 95 << 0;
    QTest::newRow("more breakpoints than triggers")
            << plain << DebugOperation([](RiscV_DebugModule &dm) {
                   // Four breakpoints use up the part's triggers and send one command each, hence
                   // the 4 in the last column. The -1 tells an early failure among them from the
                   // 94 expected of the fifth.
                   for (quint32 i = 0; i < 4; ++i) {
                       if (dm.setBreakpoint(kLoop + 4 * i, 0, 0, 0) != 0)
                           return -1;
                   }
                   return dm.setBreakpoint(kLoop + 16, 0, 0, 0);
               })
            << 94 << 4;
}

void TestRiscvDebugModuleSim::breakpointFailures()
{
    QFETCH(PartTweak, tweak);
    QFETCH(DebugOperation, operation);
    QFETCH(int, status);
    QFETCH(int, triggerCommands);
    // A tweak needs a new part, because the one from init() was built from the plain description.
    // The restart must come before the connect, which looks up the triggers.
    if (tweak)
        QVERIFY(start(tweak));
    QCOMPARE(m_dm->initialize(false, true), 0);
    m_link.probe().packetLog().clear();
    QCOMPARE(operation(*m_dm), status);
    // Nothing reaches the probe for a breakpoint no trigger can take or hold.
    QCOMPARE(int(probeCommands(requests(), {0x82, 0x83}).size()), triggerCommands);
}

void TestRiscvDebugModuleSim::probeSilentOnRunControl()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    m_link.expectNoReply();
    // The count of 2 covers one lost reply for run() and one for step(), since both use command
    // 0x86.
    m_link.probe().core().injectFault(
            {SimFault::Kind::DropReply, 0, SimRequestFilter::adapterCommand(0x86), 2});
    QCOMPARE(m_dm->run(), int(Status::DebugRunFailed));
    QCOMPARE(m_dm->step(1), int(Status::DebugRunFailed));
}

void TestRiscvDebugModuleSim::cutProbeReplyFails_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<DebugOperation>("operation");
    QTest::addColumn<int>("status");
    const auto hardware = RiscV_DebugModule::kBreakpointHardware;
    QTest::newRow("set trigger") << 0x82 << DebugOperation([hardware](RiscV_DebugModule &dm) {
        // One instruction further on than the breakpoint the test sets beforehand, so this needs a
        // trigger command of its own.
        return dm.setBreakpoint(kLoop + 4, 0, 0, hardware);
    }) << 94;
    QTest::newRow("clear trigger") << 0x83 << DebugOperation([hardware](RiscV_DebugModule &dm) {
        // Clears the breakpoint that the test set before arming the fault. With no trigger at that
        // address the 95 would come back without any command being sent.
        return dm.clearBreakpoint(kLoop, hardware);
    }) << 95;
    QTest::newRow("start algorithm") << 0x84 << DebugOperation([](RiscV_DebugModule &dm) {
        return dm.startAlgorithm(kRam, kRam + 0x5000, kRam + 0x800, kRam + 8);
    }) << 1;
    QTest::newRow("run") << 0x86 << DebugOperation([](RiscV_DebugModule &dm) { return dm.run(); })
                         << int(Status::DebugRunFailed);
    QTest::newRow("step") << 0x86
                          << DebugOperation([](RiscV_DebugModule &dm) { return dm.step(1); })
                          << int(Status::DebugRunFailed);
}

// A reply of the echo alone carries no status: the command failed, it did not succeed.
void TestRiscvDebugModuleSim::cutProbeReplyFails()
{
    QFETCH(int, command);
    QFETCH(DebugOperation, operation);
    QFETCH(int, status);
    QCOMPARE(m_dm->initialize(false, true), 0);
    // Must come before the fault is armed, or in the 0x82 row this set-up call would already get
    // the cut reply.
    QCOMPARE(m_dm->setBreakpoint(kLoop, 0, 0, RiscV_DebugModule::kBreakpointHardware), 0);
    // The 1 is the length the reply is cut to, which leaves the echoed command id and no status
    // byte behind it.
    m_link.probe().core().injectFault({SimFault::Kind::TruncateReply, 1,
                                       SimRequestFilter::adapterCommand(quint8(command)), -1});
    QCOMPARE(operation(*m_dm), status);
}

void TestRiscvDebugModuleSim::algorithmStartRequest()
{
    QCOMPARE(m_dm->initialize(false, true), 0);
    m_link.probe().packetLog().clear();
    QCOMPARE(m_dm->startAlgorithm(kRam, kRam + 0x5000, kRam + 0x800, kRam + 8), 0);
    // One request of 17 bytes: the command id and the four addresses as 32-bit words, in the order
    // of the arguments.
    QCOMPARE(requests(),
             QList<QByteArray>{hex("84") + u32(kRam) + u32(kRam + 0x5000) + u32(kRam + 0x800)
                               + u32(kRam + 8)});
}

QTEST_GUILESS_MAIN(TestRiscvDebugModuleSim)
#include "tst_riscvdebugmodulesim.moc"

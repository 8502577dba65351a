// A dsPIC33EP target debugged through its mailbox debug executive as a host program drives it
// through the flat functions: the process's engine finds a simulated probe on loopback with the
// simulated part behind its ICSP port. The pack and the part come from the same template.

#include "flathost.h"
#include "halvaneflat.h"
#include "halvaneinterface.h"
#include "pic/common/picdelay.h"
#include "simfixturewriter.h"
#include "simgenericportcommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpicicspport.h"
#include "simpicmailboxexecutive.h"
#include "simpicmemory.h"
#include "testpacks.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using Kind = SimPicPartConfig::RegionKind;

namespace {

constexpr char kPart[] = "dsPIC33EP4SIM";
constexpr uint8_t kHardware = 0;
constexpr uint8_t kSoftware = 5;
// The part's program loop runs from 0x100 to 0x140, two address units an instruction.
constexpr uint32_t kA = 0x120;
constexpr uint32_t kB = 0x130;
constexpr int kRowBytes = 128;

} // namespace

class TestPicMailboxFlat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimPicIcspPort> m_port;
    PicDelay::Function m_realDelay;

    QString packDirectory() const { return m_dir.filePath(FlatHost::kPacks); }

    void withExecutive(const std::function<void(SimPicMailboxExecutive &, SimPicMemory &)> &f)
    {
        QVERIFY(m_port->withExecutive([&](SimPicByteExecutive &e, SimPicMemory &memory) {
            f(static_cast<SimPicMailboxExecutive &>(e), memory);
        }));
    }

    QByteArray flash(uint32_t address, int count)
    {
        QByteArray bytes;
        withExecutive([&](SimPicMailboxExecutive &e, SimPicMemory &memory) {
            bytes = e.flashBytes(address, count, memory);
        });
        return bytes;
    }

    QList<SimPicByteExecutive::Decoded> breakpointSlots()
    {
        QList<SimPicByteExecutive::Decoded> decoded;
        withExecutive([&](SimPicMailboxExecutive &e, SimPicMemory &) { decoded = e.decodedSlots(); });
        return decoded;
    }

    bool anySlotArmed()
    {
        const QList<SimPicByteExecutive::Decoded> decoded = breakpointSlots();
        return std::any_of(decoded.cbegin(), decoded.cend(),
                           [](const SimPicByteExecutive::Decoded &slot) { return slot.armed; });
    }

    // A halt that must come; each poll is a probe packet, so the part runs meanwhile.
    static bool waitForHalt() { return FlatHost::waitForHalt(5000); }

    uint32_t pc()
    {
        uint32_t value = 0;
        return ReadCoreRegister(0, &value) == 0 ? value : 0xFFFFFFFFu;
    }

    QStringList errors()
    {
        QStringList lines = m_port->events().filter(QStringLiteral("error"));
        withExecutive([&](SimPicMailboxExecutive &e, SimPicMemory &) {
            lines += e.log().filter(QStringLiteral("error"));
        });
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        FlatHost::useDirectory(m_dir);
        // The simulated part never reads the clock: the entry and exit waits are not slept.
        m_realDelay = PicDelay::setFunction([](int) {});
        QString error;
        QVERIFY2(SimFixtureWriter::writeTemplate(
                         QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/p33e-dbg.json"),
                         packDirectory(), TestPacks::kPassPhrase, nullptr, &error),
                 qPrintable(error));
        m_probe = FlatHost::startProbe(m_dir, m_host, "127.0.0.18", "127.0.0.19");
        QVERIFY(m_probe);
        SimGenericPortCommands::install(m_probe->core());
    }

    void cleanupTestCase()
    {
        DisconnectDevice();
        DelphiDeInitializeHalvane();
        PicDelay::setFunction(m_realDelay);
    }

    // A fresh part behind the ICSP port, program words in its loop (so that a breakpoint word
    // and a saved word differ), connected for debugging.
    void init()
    {
        SimPicPartConfig config;
        QString error;
        QVERIFY2(SimPicPartConfig::fromFile(packDirectory() + kPart + "_sim.json", config, &error),
                 qPrintable(error));
        m_port = SimPicIcspPort::install(m_probe->core(), config);
        withExecutive([](SimPicMailboxExecutive &, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(Kind::Program);
            for (int i = 0x100; i < 0x200; ++i)
                cells[i] = quint32(0x5A3C + i * 7) & 0xFFFFFF;
            memory.setCells(Kind::Program, cells);
        });
        QCOMPARE(CreateTarget(kPart), 0);
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Debug"), 0);
    }

    void cleanup() { DisconnectFromTarget(); }

    // The part's pack names no programming executive, which its mass erase runs on: the erase
    // fails, and says why.
    void massEraseWithoutItsExecutiveGivesTheReason()
    {
        QCOMPARE(EraseChipMass(), 60);
        char reason[256] = {};
        QCOMPARE(GetLastProblem(reason, sizeof reason), 0);
        QCOMPARE(QByteArray(reason),
                 QByteArray("the programming executive could not be loaded (status 103)"));
    }

    // Connect, registers, a breakpoint hit, a flash word written into its row, and a disconnect
    // that leaves the program and the breakpoint registers as they were.
    void debugsThePart()
    {
        // The round trip through program mode came first, then the executive's link settings
        // and its version.
        const QStringList events = m_port->events();
        const auto entered = std::find_if(events.cbegin(), events.cend(), [](const QString &e) {
            return e.startsWith(QLatin1String("mode program"));
        });
        QVERIFY(entered != events.cend());
        QVERIFY(std::find(entered, events.cend(), QStringLiteral("configure 8 8 4 7 3 2"))
                != events.cend());
        QStringList messages;
        withExecutive([&](SimPicMailboxExecutive &e, SimPicMemory &) { messages = e.messages(); });
        QCOMPARE(messages.mid(0, 2),
                 (QStringList{QStringLiteral("0083523aff00"), QStringLiteral("00830000ff00")}));

        QList<uint32_t> registers;
        QCOMPARE(InitializeHalvane(QString(), QString())->ReadAllCoreRegisters(registers), 0);
        QVERIFY(registers.size() >= 17);
        for (int w = 0; w < 16; ++w)
            QCOMPARE(registers.at(w + 1), uint32_t((0xA0 + w) << 8 | ((0x10 * w + 1) & 0xFF)));

        const QByteArray original = flash(kB, 4);
        QCOMPARE(SetBreakpoint(kA, 0, 0, kHardware), 0);
        QCOMPARE(SetBreakpoint(kB, 0, 0, kSoftware), 0);
        QCOMPARE(RunTarget(), 0);
        QVERIFY(waitForHalt());
        QCOMPARE(pc(), kA);

        // A flash word keeps the rest of its row.
        const QByteArray row = flash(0x100, kRowBytes);
        const QByteArray word = QByteArray::fromHex("11223300");
        QCOMPARE(WriteMemory(0x104, reinterpret_cast<const uint8_t *>(word.constData()), 4, 2), 0);
        QCOMPARE(flash(0x100, kRowBytes), QByteArray(row).replace(8, 4, word));
        withExecutive([](SimPicMailboxExecutive &e, SimPicMemory &) {
            QVERIFY(!e.overwrittenWithoutErase());
        });

        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(flash(kB, 4), original);
        QVERIFY(!anySlotArmed());
        QCOMPARE(errors(), QStringList());
    }

    // Two slots share one enable word: clearing the first keeps the second armed, and its image
    // is written again into the freed slot.
    void clearingOneSlotKeepsTheOther()
    {
        QCOMPARE(SetBreakpoint(kA, 0, 0, kHardware), 0);
        QCOMPARE(SetBreakpoint(kB, 0, 0, kHardware), 0);
        QCOMPARE(ClearBreakpoint(kA, kHardware), 0);
        const QList<SimPicByteExecutive::Decoded> decoded = breakpointSlots();
        for (const SimPicByteExecutive::Decoded &slot : decoded) {
            QVERIFY(slot.armed);
            QCOMPARE(slot.address, kB);
        }
        QCOMPARE(RunTarget(), 0);
        QVERIFY(waitForHalt());
        QCOMPARE(pc(), kB);
        QCOMPARE(errors(), QStringList());
    }

    // The 16-bit core stops at the breakpoint word itself: the PC is the breakpoint's, and no PC
    // write follows.
    void softwareBreakpointNeedsNoCorrection()
    {
        QCOMPARE(SetBreakpoint(kB, 0, 0, kSoftware), 0);
        QCOMPARE(RunTarget(), 0);
        QCOMPARE(flash(kB, 2), QByteArray::fromHex("e000"));
        QVERIFY(waitForHalt());
        QCOMPARE(pc(), kB);
        withExecutive([](SimPicMailboxExecutive &e, SimPicMemory &) {
            QCOMPARE(e.pc(), kB);
            QCOMPARE(e.haltReason(), QStringLiteral("software breakpoint"));
        });
        QCOMPARE(errors(), QStringList());
    }

    // The link goes while an exchange is on its way: a failure comes back, and once the probe is
    // connected again the target connects as before.
    void linkDroppedMidExchange()
    {
        m_probe->core().injectFault(
                {SimFault::Kind::CloseConnection, 0, SimRequestFilter::adapterCommand(0x05), 1});
        uint8_t buffer[4] = {};
        QVERIFY(ReadMemory(0x0800, buffer, 4, 0) != 0);
        DisconnectDevice();
        QCOMPARE(ConnectDevice(1), 0);
        DisconnectFromTarget();
        QCOMPARE(ConnectToTarget("ICSP", "Normal", "Debug"), 0);
        const QByteArray data = QByteArray::fromHex("a1b2c3d4");
        QCOMPARE(WriteMemory(0x0800, reinterpret_cast<const uint8_t *>(data.constData()), 4, 0), 0);
        QCOMPARE(ReadMemory(0x0800, buffer, 4, 0), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 4), data);
    }
};

QTEST_GUILESS_MAIN(TestPicMailboxFlat)
#include "tst_picmailboxflat.moc"

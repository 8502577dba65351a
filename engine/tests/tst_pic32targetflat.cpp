// A PIC32 target as a host program drives it through the flat functions: the process's engine
// finds a simulated probe on loopback with a simulated PIC32 behind its EJTAG ports and programs
// it through the programming executive from Intel HEX files. The pack and the part come from the
// same template.

#include "flathost.h"
#include "halvaneflat.h"
#include "pic/common/picdelay.h"
#include "simfixturewriter.h"
#include "simgenericportcommands.h"
#include "probesimcore.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpic32ejtagport.h"
#include "testpacks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kTargetNotRecognized = 51;
constexpr int kSectorEraseFailed = 61;
// The probe's link closed under a call.
constexpr int kProbeLinkClosed = 33;
constexpr int kOperationGroup = 1;
constexpr uint32_t kEraseType = 0;
constexpr uint32_t kMassErase = 0;
constexpr uint32_t kSectorErase = 2;
constexpr quint32 kFlashBytes = 0x8000;
constexpr quint32 kBootBytes = 256;
constexpr quint32 kFlash = 0x1D000000;
constexpr quint32 kBoot = 0x1FC00000;
constexpr quint32 kPage = 1024;
const QByteArray kPart = "PIC32SIM1";

QByteArray pattern(int count, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((seed * 37 + i * 11 + 1) % 0xFE));
    return bytes;
}

} // namespace

class TestPic32TargetFlat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimPic32EjtagPort> m_port;
    PicDelay::Function m_realDelay;
    const QByteArray m_code = pattern(3000, 1);
    const QByteArray m_boot = pattern(256, 2);

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString packDirectory() const
    {
        return path(QStringLiteral("data/Quillforge/BriskTap/resources/packs"));
    }
    bool writeFile(const QString &name, const QList<QPair<quint32, QByteArray>> &segments)
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly)
                && file.write(SimFixtureWriter::intelHex(segments)) > 0;
    }
    // A fresh part behind the probe's EJTAG ports, connected with the executive (four-wire
    // unless told); its flash holds `flashBytes` (0: as its record says).
    bool connectPart(const char *protocol = "4-wire EJTAG", quint32 flashBytes = 0)
    {
        SimPic32EjtagPort::Config config;
        QString error;
        if (!SimPic32EjtagPort::Config::fromFile(packDirectory() + "/" + kPart + "_sim.json",
                                                 config, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (flashBytes != 0)
            config.flashBytes = flashBytes;
        m_port = SimPic32EjtagPort::install(m_probe->core(), config);
        return CreateTarget(kPart.constData()) == 0
                && ConnectToTarget(protocol, "Normal", "With Executive") == 0
                && m_port->inDebugMode();
    }

    // The part of `part`'s simulation record behind the probe, connected over `protocol` in
    // debug mode; `config` is its record.
    void connectForDebugging(const QByteArray &part, const QByteArray &protocol,
                             SimPic32EjtagPort::Config &config)
    {
        QString error;
        QVERIFY2(SimPic32EjtagPort::Config::fromFile(packDirectory() + "/" + part + "_sim.json",
                                                     config, &error),
                 qPrintable(error));
        m_port = SimPic32EjtagPort::install(m_probe->core(), config);
        QCOMPARE(CreateTarget(part.constData()), 0);
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", "Debug"), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        FlatHost::useDirectory(m_dir);
        m_realDelay = PicDelay::setFunction([](int) {});
        QString error;
        QVERIFY2(SimFixtureWriter::writeTemplate(
                         QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s32.json"),
                         packDirectory(), TestPacks::kPassPhrase, nullptr, &error),
                 qPrintable(error));
        QVERIFY(writeFile("image.hex", {{kFlash, m_code}, {kBoot, m_boot}}));
        QVERIFY(writeFile("tworows.hex", {{kFlash + kPage, pattern(2 * kPage, 3)}}));
        QVERIFY(writeFile("threerows.hex", {{kFlash, pattern(3 * kPage, 4)}}));

        m_probe = FlatHost::startProbe(m_dir, m_host, "127.0.0.12", "127.0.0.13");
        QVERIFY(m_probe);
        SimGenericPortCommands::install(m_probe->core());
    }

    void cleanupTestCase()
    {
        DisconnectDevice();
        DelphiDeInitializeHalvane();
        PicDelay::setFunction(m_realDelay);
    }

    // Mass erase, write, verify and read back (whole chip and by memory read): the part holds
    // the image in program and boot flash, and the read-backs equal it.
    void programsThePart()
    {
        QVERIFY(connectPart());
        m_port->setMemory(kFlash + 0x4000, pattern(16, 5));
        QCOMPARE(EraseChipMass(), 0);
        QCOMPARE(m_port->chipErases(), 1);
        QCOMPARE(m_port->memory(kFlash + 0x4000, 16), QByteArray(16, char(0xFF)));

        const QByteArray image = path("image.hex").toUtf8();
        QCOMPARE(WriteChip(image.constData(), 0), 0);
        QCOMPARE(m_port->memory(kFlash, m_code.size()), m_code);
        QCOMPARE(m_port->memory(kBoot, m_boot.size()), m_boot);
        bool verified = false;
        QCOMPARE(VerifyChip(image.constData(), &verified, 0), 0);
        QVERIFY(verified);

        QCOMPARE(CreateMemBuffer(), 0);
        QCOMPARE(UploadMemBufferFromTarget(), 0);
        QByteArray code(m_code.size(), '\0');
        QCOMPARE(GetFromMemBuffer(kFlash, reinterpret_cast<uint8_t *>(code.data()),
                                  uint32_t(code.size())),
                 0);
        QCOMPARE(code, m_code);
        QByteArray boot(m_boot.size(), '\0');
        QCOMPARE(GetFromMemBuffer(kBoot, reinterpret_cast<uint8_t *>(boot.data()),
                                  uint32_t(boot.size())),
                 0);
        QCOMPARE(boot, m_boot);

        // A memory read after the executive ran: the part is back in debug mode for it.
        QByteArray bytes(10, '\0');
        QCOMPARE(ReadMemory(kFlash + 0x102, reinterpret_cast<uint8_t *>(bytes.data()), 10, 2), 0);
        QCOMPARE(bytes, m_code.mid(0x102, 10));
        QCOMPARE(ReadMemory(kBoot, reinterpret_cast<uint8_t *>(bytes.data()), 10, 2), 0);
        QCOMPARE(bytes, m_boot.left(10));

        m_port->setMemory(kFlash + 100, QByteArray(1, char(m_code.at(100) ^ 1)));
        QCOMPARE(VerifyChip(image.constData(), &verified, 0), 0);
        QVERIFY(!verified);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(m_port->events().filter(QStringLiteral("error")), QStringList());
    }

    // The probe's every reply during the write has its second byte set to 1, which makes each
    // reply's count disagree with its request: nothing the part took is known, so the write
    // does not answer 0, and says the probe's replies were bad.
    void damagedRepliesFailTheWrite()
    {
        QVERIFY(connectPart());
        QCOMPARE(EraseChipMass(), 0);
        m_probe->core().injectFault(
                {SimFault::Kind::ForceStatus, 1, SimRequestFilter::adapterCommand(), -1});
        const int written = WriteChip(path("image.hex").toUtf8().constData(), 0);
        m_probe->core().clearFaults();
        char reason[256] = {};
        QCOMPARE(GetLastProblem(reason, sizeof reason), 0);
        QCOMPARE(written, 32);
        QVERIFY2(QByteArray(reason).startsWith("a bad reply from the probe: "), reason);
        DisconnectFromTarget();
    }

    // A part whose flash is half what its pack says refuses the first row past its end: the
    // write fails, and its reason is the executive's error and the row it refused.
    void rowThePartRefusesIsTheReason()
    {
        QVERIFY(writeFile("full.hex", {{kFlash, pattern(0x8000, 6)}}));
        QVERIFY(connectPart("4-wire EJTAG", 0x4000));
        QCOMPARE(EraseChipMass(), 0);
        const int written = WriteChip(path("full.hex").toUtf8().constData(), 0);
        char reason[256] = {};
        QCOMPARE(GetLastProblem(reason, sizeof reason), 0);
        QCOMPARE(written, 59);
        QCOMPARE(QByteArray(reason),
                 QByteArray("the programming executive reported error 1 programming 256 bytes at "
                            "0x1D004000"));
        DisconnectFromTarget();
    }

    // The "Protocol" option picks the port: over two-wire EJTAG the part takes the entry key, and
    // a write goes through as over four-wire.
    void programsOverTwoWire()
    {
        QVERIFY(connectPart("2-wire EJTAG"));
        QVERIFY(m_port->events().contains(QStringLiteral("key 4d434850")));
        const QByteArray file = path("tworows.hex").toUtf8();
        QCOMPARE(WriteChip(file.constData(), 0), 0);
        QCOMPARE(m_port->memory(kFlash + kPage, 2 * kPage), pattern(2 * kPage, 3));
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(m_port->events().filter(QStringLiteral("error")), QStringList());
    }

    // The sector erase erases the rows the image occupies and nothing else.
    void erasesTheImagesRows()
    {
        QVERIFY(connectPart());
        const QByteArray file = path("tworows.hex").toUtf8();
        QCOMPARE(EraseChipBySector(file.constData()), 0);
        QMap<quint32, int> expected;
        expected.insert(kFlash + kPage, 1);
        expected.insert(kFlash + 2 * kPage, 1);
        QCOMPARE(m_port->pageErases(), expected);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    // A row that fails ends the sector erase with 61; the rows after it are left as they were.
    void failedRowStopsTheErase()
    {
        QVERIFY(connectPart());
        m_port->setMemory(kFlash, pattern(3 * kPage, 6));
        m_port->failPageEraseAt(kFlash + kPage);
        const QByteArray file = path("threerows.hex").toUtf8();
        QCOMPARE(EraseChipBySector(file.constData()), kSectorEraseFailed);
        QCOMPARE(m_port->memory(kFlash, kPage), QByteArray(kPage, char(0xFF)));
        QCOMPARE(m_port->memory(kFlash + 2 * kPage, kPage), pattern(3 * kPage, 6).mid(2 * kPage));
        QCOMPARE(m_port->pageErases().keys(), QList<quint32>{kFlash});
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    // A part holding a whole image takes a small one in two blocks high in the flash by sector
    // erase: the rows that hold the small image's data (one each, the rows between and below
    // them hold none of it) are erased and written as the image has them, every other byte of
    // program and boot flash keeps what it held, and the verify says so.
    void sectorEraseKeepsTheRowsTheImageDoesNotHold()
    {
        QVERIFY(connectPart());
        const FlatHost::OperationOptionsKept kept({kEraseType});
        QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, kMassErase), 0);
        const QByteArray whole = pattern(int(kFlashBytes), 7);
        const QByteArray wholeBoot = pattern(int(kBootBytes), 8);
        QVERIFY(writeFile("whole.hex", {{kFlash, whole}, {kBoot, wholeBoot}}));
        QCOMPARE(EraseChipMass(), 0);
        QCOMPARE(WriteChip(path("whole.hex").toUtf8().constData(), 0), 0);
        QCOMPARE(m_port->memory(kFlash, int(kFlashBytes)), whole);

        const QList<QPair<quint32, QByteArray>> blocks = {{0x5010, pattern(16, 9)},
                                                          {0x7420, pattern(8, 10)}};
        QList<QPair<quint32, QByteArray>> segments;
        for (const auto &[offset, bytes] : blocks)
            segments.append({kFlash + offset, bytes});
        QVERIFY(writeFile("small.hex", segments));
        const QByteArray file = path("small.hex").toUtf8();
        QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, kSectorErase), 0);
        QCOMPARE(EraseChipBySector(file.constData()), 0);
        QCOMPARE(m_port->pageErases().keys(), (QList<quint32>{kFlash + 0x5000, kFlash + 0x7400}));
        QCOMPARE(WriteChip(file.constData(), 0), 0);
        bool verified = false;
        QCOMPARE(VerifyChip(file.constData(), &verified, 0), 0);
        QVERIFY(verified);

        QByteArray expected = whole;
        for (const auto &[offset, bytes] : blocks) {
            const quint32 row = offset / kPage * kPage;
            expected.replace(int(row), int(kPage), QByteArray(int(kPage), char(0xFF)));
            expected.replace(int(offset), int(bytes.size()), bytes);
        }
        const QString difference
                = FlatHost::firstDifference(m_port->memory(kFlash, int(kFlashBytes)), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(m_port->memory(kBoot, int(kBootBytes)), wholeBoot);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    // Detection reads the IDCODE and compares it under the pack's mask: the version bits do not
    // count, another part number does, and nothing is erased then.
    void detectsByIdCode_data()
    {
        QTest::addColumn<quint32>("idCode");
        QTest::addColumn<int>("status");
        QTest::newRow("another revision") << 0x54A01053u << 0;
        QTest::newRow("another part") << 0x14A01054u << kTargetNotRecognized;
    }
    void detectsByIdCode()
    {
        QFETCH(quint32, idCode);
        QFETCH(int, status);
        QVERIFY(connectPart());
        m_port->setIdCode(idCode);
        QCOMPARE(EraseChipMass(), status);
        QCOMPARE(m_port->chipErases(), status == 0 ? 1 : 0);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    // A debug session: connect in debug mode, read the PC, set a breakpoint in the part's loop,
    // run until it stops there. The two-wire part with SSM set gets the key and no extra reset.
    void debugsThePart_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QByteArray>("protocol");
        QTest::newRow("four-wire") << QByteArray("PIC32MX5SIM") << QByteArray("4-wire EJTAG");
        QTest::newRow("two-wire, SSM") << QByteArray("PIC32MZ6EFSIM") << QByteArray("2-wire EJTAG");
    }
    void debugsThePart()
    {
        QFETCH(QByteArray, part);
        QFETCH(QByteArray, protocol);
        SimPic32EjtagPort::Config config;
        connectForDebugging(part, protocol, config);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_port->inDebugMode());
        if (protocol.startsWith('2')) {
            const QStringList events = m_port->events();
            const int key = int(events.indexOf(QStringLiteral("key 4d434850")));
            QVERIFY(key >= 0);
            QVERIFY(!events.mid(key).contains(QStringLiteral("reset 1")));
        }
        uint32_t pc = 0;
        QCOMPARE(ReadCoreRegister(52, &pc), 0);
        QCOMPARE(pc, 0xBFC00000u);
        const uint32_t breakpoint = config.loopStart + 8;
        QCOMPARE(SetBreakpoint(breakpoint, 0, 0, 0), 0);
        QCOMPARE(RunTarget(), 0);
        bool halted = false;
        for (int i = 0; i < 100 && !halted; ++i)
            QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        QCOMPARE(ReadCoreRegister(52, &pc), 0);
        QCOMPARE(pc, breakpoint);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(m_port->events().filter(QStringLiteral("error")), QStringList());
    }

    // Coprocessor memory reads the core's registers as the debugger saved them; a write there is
    // refused with the reason and reaches neither the registers nor the memory at that address.
    void coprocessorMemoryIsNotWrittenAsMemory()
    {
        SimPic32EjtagPort::Config config;
        connectForDebugging("PIC32MX5SIM", "4-wire EJTAG", config);
        if (QTest::currentTestFailed())
            return;
        QByteArray context(16, '\0');
        QCOMPARE(ReadMemory(0, reinterpret_cast<uint8_t *>(context.data()), 16, 5), 0);
        const QByteArray ram = m_port->memory(0, 16);
        const QByteArray data = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
        QVERIFY(WriteMemory(0, reinterpret_cast<const uint8_t *>(data.constData()), 16, 5) != 0);
        char problem[512] = {};
        GetLastProblem(problem, sizeof problem);
        QVERIFY2(QByteArray(problem).contains("0x0"), problem);
        QByteArray after(16, '\0');
        QCOMPARE(ReadMemory(0, reinterpret_cast<uint8_t *>(after.data()), 16, 5), 0);
        QCOMPARE(after, context);
        QCOMPARE(m_port->memory(0, 16), ram);
        QCOMPARE(DisconnectFromTarget(), 0);
    }

    // A probe that takes the requests of the target connect and answers none: the connect fails
    // after its first unanswered exchange, named as the probe that does not answer, with nothing
    // more sent and the link not closed by a resync that would wait for it again.
    void frozenProbeAtTheConnectIsNamedAfterOneWait()
    {
        QVERIFY(connectPart());
        QCOMPARE(DisconnectFromTarget(), 0);
        const FlatHost::FrozenProbeCall call = FlatHost::callWithProbeFrozen(*m_probe, 300, [] {
            return ConnectToTarget("4-wire EJTAG", "Normal", "With Executive");
        });
        QVERIFY2(call.namedAfterOneWait(), qPrintable(call.toString()));
    }

    // The probe closes its link right after the erase answered, as a probe switched off as the
    // erase ends does: the write meets the closed link at its first exchange and reports the
    // link's failure, as does the disconnect from the target; a new connect reaches the probe.
    void probeLostBetweenTwoCalls()
    {
        QVERIFY(connectPart());
        QCOMPARE(EraseChipMass(), 0);
        QVERIFY(FlatHost::closeLinksBetweenCalls(*m_probe));
        QCOMPARE(WriteChip(path("image.hex").toUtf8().constData(), 0), kProbeLinkClosed);
        QCOMPARE(DisconnectFromTarget(), kProbeLinkClosed);
        QCOMPARE(m_port->memory(kFlash, m_code.size()), QByteArray(m_code.size(), char(0xFF)));
        QCOMPARE(ConnectDevice(1), 0);
    }

    void resetUnderTheDebugger_data() { debugsThePart_data(); }

    // A reset while debugging leaves the core stopped at its reset vector with its context read
    // afresh, and debugging goes on from there: a step, and the breakpoint set before it.
    void resetUnderTheDebugger()
    {
        QFETCH(QByteArray, part);
        QFETCH(QByteArray, protocol);
        SimPic32EjtagPort::Config config;
        connectForDebugging(part, protocol, config);
        if (QTest::currentTestFailed())
            return;
        const uint32_t breakpoint = config.loopStart + 8;
        QCOMPARE(SetBreakpoint(breakpoint, 0, 0, 0), 0);
        QCOMPARE(RunTarget(), 0);
        bool halted = false;
        for (int i = 0; i < 100 && !halted; ++i)
            QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        constexpr uint32_t kPc = 52;
        uint32_t pc = 0;
        QCOMPARE(ReadCoreRegister(kPc, &pc), 0);
        QCOMPARE(pc, breakpoint);

        QCOMPARE(ResetTarget("System reset", "Enabled"), 0);
        QVERIFY(m_port->inDebugMode());
        QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        QCOMPARE(ReadCoreRegister(kPc, &pc), 0);
        QCOMPARE(pc, 0xBFC00000u);
        QCOMPARE(StepTarget(), 0);
        QCOMPARE(ReadCoreRegister(kPc, &pc), 0);
        QVERIFY(pc != 0xBFC00000u);
        halted = false;
        QCOMPARE(RunTarget(), 0);
        for (int i = 0; i < 100 && !halted; ++i)
            QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(halted);
        QCOMPARE(ReadCoreRegister(kPc, &pc), 0);
        QCOMPARE(pc, breakpoint);
        QCOMPARE(ClearBreakpoint(breakpoint, 0), 0);
        // Without the halt the part runs from the reset.
        QCOMPARE(ResetTarget("System reset", "Disabled"), 0);
        QCOMPARE(IsHalted(&halted), 0);
        QVERIFY(!halted);
        QCOMPARE(DisconnectFromTarget(), 0);
        QCOMPARE(m_port->events().filter(QStringLiteral("error")), QStringList());
    }

    // On a programming connection the reset is a pulse of the reset line, after which the part
    // runs.
    void resetPulsesTheResetLine()
    {
        QVERIFY(connectPart());
        m_port->clearEvents();
        QCOMPARE(ResetTarget("System reset", "Disabled"), 0);
        const QStringList events = m_port->events();
        const int held = int(events.indexOf(QStringLiteral("reset 1")));
        QVERIFY2(held >= 0, qPrintable(events.join(QLatin1Char('\n'))));
        QVERIFY(events.indexOf(QStringLiteral("reset 0"), held) > held);
        QVERIFY(!m_port->inDebugMode());
        QCOMPARE(DisconnectFromTarget(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPic32TargetFlat)
#include "tst_pic32targetflat.moc"

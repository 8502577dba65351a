// AVR programming over ISP and JTAG end to end: the ISP and JTAG back ends on a command channel
// over the network transport to the simulated probe, with a simulated AVR part behind its ISP
// port (and its JTAG or debugWIRE port), powered from the probe's target supply. The parts' MCU
// information comes from the same part files as the simulated parts.
#include "avr/avrmcuparameters.h"
#include "avr/prog/programminginterface_jtag.h"
#include "avr/prog/programminginterfaceisp.h"
#include "avrsimbench.h"
#include "link/commands/powercommands.h"
#include "link/protocol/qforgedap.h"
#include "logcapture.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "progressupdater.h"
#include "simprobelink.h"
#include "statustable.h"
#include "testpacks.h"

#include "simavradaptercommands.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using AvrSimParts::partFile;
using AvrSimParts::pattern;

constexpr quint8 kIspPort = 8;
constexpr quint8 kJtagPort = 9;
constexpr quint8 kHighFuseDwen = 0x40;

using Unit = SimAvrAdapterCommands::Unit;

// The instructions of a transfer as text: "<first> <b2> <b3> <b4>" for requests 12 and 14,
// "w<us>" for a wait.
QStringList instructions(const QList<Unit> &units)
{
    QStringList words;
    for (const Unit &unit : units) {
        if (unit.request == 29)
            words << QStringLiteral("w%1").arg(unit.value);
        else
            words << QStringLiteral("%1 %2 %3 %4")
                             .arg(unit.argument, 2, 16, QLatin1Char('0'))
                             .arg(unit.value & 0xFF, 2, 16, QLatin1Char('0'))
                             .arg(unit.value >> 8 & 0xFF, 2, 16, QLatin1Char('0'))
                             .arg(unit.value >> 16 & 0xFF, 2, 16, QLatin1Char('0'));
    }
    return words;
}

} // namespace

class TestAvrIspJtagProgramming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void cleanup();

    void programsAndReadsBack_data();
    void programsAndReadsBack();
    void pagesArePaddedAndBanked();
    void readsInBatchesOf8192Words();
    void blankEepromIsNotSent();
    void fusesLowThenHighWithTheirWaits();
    void entry_data();
    void entry();
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void oddLengthReadHandsBackWhatWasAsked();
    void powerCycle_data();
    void powerCycle();
    void powerCycleWithoutReading();
    void powerCycleRestoresTheSetVoltageNotTheReading();
    void jtagPageListsAndTheExtendedAddress_data();
    void jtagPageListsAndTheExtendedAddress();
    void jtagFusesEachWithItsPoll();
    void jtagShortFlashRead();
    void jtagBadInput_data();
    void jtagBadInput();
    void jtagPollsRunOut();
    void jtagKeepsTheFirstFailure();

private:
    // Starts a probe with the part of the file behind its ports, loads its pack, builds the ISP
    // back end (or the JTAG one) on a channel to the probe and enters programming mode.
    bool start(const QString &file, const std::function<void(SimAvrPartDescription &)> &tweak = {},
               bool enter = true, quint8 port = kIspPort);
    bool startJtag(const QString &file) { return start(file, {}, true, kJtagPort); }
    ProgrammingInterface_JTAG *jtag()
    {
        return static_cast<ProgrammingInterface_JTAG *>(m_backEnd.get());
    }
    MemoryBuffer section(MemoryTypes type, const QByteArray &data = QByteArray());
    QByteArray simMemory(SimAvrChip::Memory which, quint32 offset, quint32 length)
    {
        return m_bench.memory(which, offset, length);
    }

    AvrSimBench m_bench;
    SimProbeLink &m_sim = m_bench.sim;
    std::shared_ptr<SimAvrAdapterCommands> &m_avr = m_bench.avr;
    AvrMcuParameters &m_parameters = m_bench.parameters;
    ProgressUpdater m_progress{8};
    std::unique_ptr<ProgrammingInterfaceAvr> m_backEnd;
    int m_pollPauses = 0;
    QList<int> m_sleeps;
};

void TestAvrIspJtagProgramming::cleanup()
{
    m_backEnd.reset();
    m_bench.stop();
    m_sleeps.clear();
}

bool TestAvrIspJtagProgramming::start(const QString &file,
                                      const std::function<void(SimAvrPartDescription &)> &tweak,
                                      bool enter, quint8 port)
{
    if (!m_bench.start(file, tweak, port))
        return false;
    m_pollPauses = 0;
    if (port == kJtagPort) {
        auto jtag = std::make_unique<ProgrammingInterface_JTAG>(nullptr, &m_parameters);
        jtag->setPollPause([this] { ++m_pollPauses; });
        m_backEnd = std::move(jtag);
    } else {
        m_backEnd = std::make_unique<ProgrammingInterfaceISP>(nullptr, &m_parameters);
    }
    m_backEnd->setProtocol(m_bench.protocol.get());
    m_backEnd->setProgressUpdater(&m_progress);
    m_backEnd->createDescriptor();
    m_backEnd->setSleep([this](int ms) { m_sleeps << ms; });
    return !enter || m_backEnd->enterProgrammingMode(port, 0) == 0;
}

MemoryBuffer TestAvrIspJtagProgramming::section(MemoryTypes type, const QByteArray &data)
{
    MemoryBuffer buffer(*m_backEnd->getDescriptor()->getSector(type));
    if (!data.isNull())
        buffer.setData(data);
    return buffer;
}

void TestAvrIspJtagProgramming::programsAndReadsBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint8>("port");
    QTest::addColumn<int>("eepromLength");
    QTest::newRow("ISP, debugWIRE part") << "atmegasim-dw.json" << kIspPort << 12;
    QTest::newRow("ISP, JTAG part") << "atmegasim-j.json" << kIspPort << 12;
    QTest::newRow("JTAG") << "atmegasim-j.json" << kJtagPort << 1024 + 16;
}

// Erase, flash, EEPROM and fuses written; read back equal to the part; the signature.
void TestAvrIspJtagProgramming::programsAndReadsBack()
{
    QFETCH(QString, file);
    QFETCH(quint8, port);
    QFETCH(int, eepromLength);
    QVERIFY(start(file, {}, true, port));
    QCOMPARE(m_backEnd->eraseChip(), 0);
    const QByteArray flash = pattern(200, 4);
    const QByteArray eeprom = pattern(eepromLength, 6);
    const QByteArray fuses = QByteArray::fromHex("e2d9fd");
    MemoryBuffer code = section(CODE, flash);
    MemoryBuffer data = section(DATA, eeprom);
    MemoryBuffer config = section(CONFIG, fuses);
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    QCOMPARE(m_backEnd->writeEeprom(&data), 0);
    QCOMPARE(m_backEnd->writeFuses(&config), 0);
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 200), flash);
    QCOMPARE(simMemory(SimAvrChip::Memory::Eeprom, 0, eepromLength), eeprom);
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.fuses(); }), fuses);

    MemoryBuffer readCode = section(CODE, QByteArray(256, char(0xFF)));
    MemoryBuffer readData = section(DATA, QByteArray(eepromLength + 4, char(0xFF)));
    MemoryBuffer readConfig = section(CONFIG, QByteArray(3, char(0xFF)));
    MemoryBuffer signature = section(DEVICE_ID);
    QCOMPARE(m_backEnd->readFlash(&readCode), 0);
    QCOMPARE(m_backEnd->readEeprom(&readData), 0);
    QCOMPARE(m_backEnd->readFuses(&readConfig), 0);
    QCOMPARE(m_backEnd->readSignature(&signature), 0);
    QCOMPARE(readCode.getData(), simMemory(SimAvrChip::Memory::Flash, 0, 256));
    QCOMPARE(readData.getData(), simMemory(SimAvrChip::Memory::Eeprom, 0, eepromLength + 4));
    QCOMPARE(readData.getData().left(eepromLength), eeprom);
    QCOMPARE(readConfig.getData(), fuses);
    QCOMPARE(signature.getData(), AvrSimParts::signature(file));
    QCOMPARE(m_backEnd->exitProgrammingMode(), 0);
    QVERIFY(!m_avr->withIsp([](SimAvrIspFront &f) { return f.holdsReset(); }));
    QVERIFY(!m_avr->withJtag([](SimAvrJtagFront &f) { return f.isProgramming(); }));
}

// 300 bytes on 128-byte pages: three page sends of 64 word loads each, the last taking the 44
// bytes left and then 0xFF; a page at word 0x10000 follows the extended address 1.
void TestAvrIspJtagProgramming::pagesArePaddedAndBanked()
{
    QVERIFY(start("atmegasim-j.json"));
    QCOMPARE(m_backEnd->eraseChip(), 0);
    m_avr->clearTransfers();
    const QByteArray data = pattern(300, 1);
    MemoryBuffer code = section(CODE, data);
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    const auto transfers = m_avr->transfers();
    QCOMPARE(transfers.size(), 3);
    // The first page opens with the extended address of word 0; each page is 64 word loads,
    // the page write at its last word and the wait.
    QCOMPARE(instructions(transfers.at(0)).first(), QStringLiteral("4d 00 00 00"));
    for (int page = 0; page < 3; ++page) {
        const QStringList words = instructions(transfers.at(page)).mid(page ? 0 : 1);
        QCOMPARE(words.size(), 128 + 2);
        QVERIFY(words.at(128).startsWith(
                QStringLiteral("4c 00 %1").arg(page * 64 + 63, 2, 16, QLatin1Char('0'))));
        QCOMPARE(words.last(), QStringLiteral("w4500"));
    }
    const auto byteText = [&](int i) {
        return QStringLiteral("%1").arg(quint8(data.at(i)), 2, 16, QLatin1Char('0'));
    };
    const QStringList last = instructions(transfers.at(2));
    QCOMPARE(last.at(0), QStringLiteral("40 00 80 ") + byteText(256));
    // Word 0x95 takes bytes 298 and 299; from word 0x96 on the page is padding.
    QCOMPARE(last.at(2 * 21 + 1), QStringLiteral("48 00 95 ") + byteText(299));
    QCOMPARE(last.at(2 * 22), QStringLiteral("40 00 96 ff"));
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 384), data + QByteArray(84, char(0xFF)));

    QVERIFY(start("atmegasim-j256.json"));
    m_avr->clearTransfers();
    MemoryBuffer high(QByteArray(256, char(0x5A)), 0x10000);
    QCOMPARE(m_backEnd->writeFlash(&high), 0);
    QCOMPARE(instructions(m_avr->transfers().at(0)).first(), QStringLiteral("4d 00 01 00"));
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0x20000, 256), QByteArray(256, char(0x5A)));
}

// 0x4000 bytes are 8192 words: one send after the 8192nd word; a word more goes in a send of
// its own. What comes back equals the part's flash.
void TestAvrIspJtagProgramming::readsInBatchesOf8192Words()
{
    QVERIFY(start("atmegasim-j.json"));
    const QByteArray flash = pattern(0x4002, 3);
    m_avr->withChip([&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, flash); });
    m_avr->clearTransfers();
    MemoryBuffer code = section(CODE, QByteArray(0x4000, char(0xFF)));
    QCOMPARE(m_backEnd->readFlash(&code), 0);
    QCOMPARE(code.getData(), flash.left(0x4000));
    QStringList words;
    for (const auto &units : m_avr->transfers())
        words << instructions(units);
    QCOMPARE(words.size(), 1 + 2 * 8192);
    QCOMPARE(words.first(), QStringLiteral("4d 00 00 00"));
    QCOMPARE(words.last(), QStringLiteral("28 1f ff 00"));

    m_avr->clearTransfers();
    MemoryBuffer longer = section(CODE, QByteArray(0x4002, char(0xFF)));
    QCOMPARE(m_backEnd->readFlash(&longer), 0);
    QCOMPARE(longer.getData(), flash);
    QCOMPARE(instructions(m_avr->transfers().last()), (QStringList{"20 20 00 00", "28 20 00 00"}));
}

// An EEPROM image of 0xFF only is not written (the erase left the cells so), and says so.
void TestAvrIspJtagProgramming::blankEepromIsNotSent()
{
    QVERIFY(start("atmegasim-dw.json"));
    m_avr->clearTransfers();
    LogCapture log;
    MemoryBuffer data = section(DATA, QByteArray(40, char(0xFF)));
    QCOMPARE(m_backEnd->writeEeprom(&data), 0);
    QVERIFY(m_avr->transfers().isEmpty());
    QVERIFY(log.texts("coredll", QtDebugMsg)
                    .contains(QStringLiteral(
                            "The EEPROM image is blank (all 0xFF) and is not written")));
}

void TestAvrIspJtagProgramming::fusesLowThenHighWithTheirWaits()
{
    QVERIFY(start("atmegasim-dw.json"));
    m_avr->clearTransfers();
    MemoryBuffer config = section(CONFIG, QByteArray::fromHex("a1b2"));
    QCOMPARE(m_backEnd->writeFuses(&config), 0);
    QCOMPARE(m_avr->transfers().size(), 1);
    QCOMPARE(instructions(m_avr->transfers().at(0)),
             (QStringList{"ac a0 00 a1", "w5000", "ac a8 00 b2", "w5000"}));
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.fuses(); }).left(2),
             QByteArray::fromHex("a1b2"));
}

void TestAvrIspJtagProgramming::entry_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("debugWire");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("debugWireTransfers");
    QTest::newRow("plain part") << "atmegasim-dw.json" << false << false << 0 << 0;
    QTest::newRow("part in debugWIRE") << "atmegasim-dw.json" << true << false << 0 << 2;
    QTest::newRow("type 5, no echo") << "atmegasim-j.json" << false << true << 53 << 0;
    QTest::newRow("debugWIRE part that stays silent")
            << "atmegasim-dw.json" << false << true << 53 << 2;
}

// Programming enable; a part in debugWIRE mode is taken out of it on port 11 first.
void TestAvrIspJtagProgramming::entry()
{
    QFETCH(QString, file);
    QFETCH(bool, debugWire);
    QFETCH(bool, silent);
    QFETCH(int, status);
    QFETCH(int, debugWireTransfers);
    QVERIFY(start(
            file,
            [&](SimAvrPartDescription &part) {
                if (debugWire)
                    part.fuses[1] = char(quint8(part.fuses.at(1)) & ~kHighFuseDwen);
            },
            false));
    m_avr->withIsp([&](SimAvrIspFront &f) { f.setEchoMissing(silent); });
    QCOMPARE(m_backEnd->enterProgrammingMode(kIspPort, 0), status);
    const auto line = m_avr->debugWireTransfers();
    QCOMPARE(line.size(), debugWireTransfers);
    if (debugWireTransfers) {
        QCOMPARE(instructions(line.at(0)), (QStringList{"w10000", "00 02 00 00"}));
        QCOMPARE(line.at(1).at(0).request, quint8(4));
        QCOMPARE(line.at(1).at(0).value, 0x06u);
        QCOMPARE(m_sleeps, (QList<int>{100, 10}));
    }
    QCOMPARE(m_avr->withIsp([](SimAvrIspFront &f) { return f.isProgramming(); }), status == 0);
}

void TestAvrIspJtagProgramming::badInputSendsNothing_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("status");
    QTest::newRow("four fuse bytes written") << 0 << 56;
    QTest::newRow("four fuse bytes read") << 1 << 56;
    QTest::newRow("page size 0") << 2 << 59;
    QTest::newRow("page size 1") << 4 << 59;
    QTest::newRow("odd page size") << 5 << 59;
    QTest::newRow("start inside a page") << 3 << 59;
}

void TestAvrIspJtagProgramming::badInputSendsNothing()
{
    QFETCH(int, which);
    QFETCH(int, status);
    QVERIFY(start("atmegasim-dw.json"));
    m_avr->clearTransfers();
    MemoryBuffer fuses = section(CONFIG, QByteArray(4, 0x11));
    MemoryBuffer code = section(CODE, pattern(64, 1));
    MemoryBuffer inside(pattern(64, 1), 0x20);
    switch (which) {
    case 0:
        QCOMPARE(m_backEnd->writeFuses(&fuses), status);
        break;
    case 1:
        QCOMPARE(m_backEnd->readFuses(&fuses), status);
        break;
    case 2:
        m_parameters.flashPageSize = 0;
        QCOMPARE(m_backEnd->writeFlash(&code), status);
        break;
    case 4:
    case 5:
        m_parameters.flashPageSize = which == 4 ? 1 : 3;
        QCOMPARE(m_backEnd->writeFlash(&code), status);
        break;
    default:
        QCOMPARE(m_backEnd->writeFlash(&inside), status);
        break;
    }
    QVERIFY(m_avr->transfers().isEmpty());
}

void TestAvrIspJtagProgramming::oddLengthReadHandsBackWhatWasAsked()
{
    QVERIFY(start("atmegasim-dw.json"));
    const QByteArray flash = pattern(80, 2);
    m_avr->withChip([&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, flash); });
    MemoryBuffer code = section(CODE, QByteArray(79, char(0xFF)));
    QCOMPARE(m_backEnd->readFlash(&code), 0);
    QCOMPARE(code.getData(), flash.left(79));
}

void TestAvrIspJtagProgramming::powerCycle_data()
{
    QTest::addColumn<float>("minimum");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<float>("setBefore");
    QTest::addColumn<float>("external"); // 0: none
    QTest::addColumn<int>("status");
    QTest::addColumn<float>("supplyAfter"); // 0: left off
    QTest::newRow("probe supply, set before") << 1.8f << 5.5f << 2.5f << 0.0f << 0 << 2.5f;
    QTest::newRow("probe supply, 3.3 V") << 1.8f << 5.5f << 3.3f << 0.0f << 0 << 3.3f;
    QTest::newRow("unknown, part needs 5 V") << 4.5f << 5.5f << 3.3f << 0.0f << 0 << 5.0f;
    QTest::newRow("unknown, never above the maximum") << 3.4f << 3.6f << 1.0f << 0.0f << 0 << 3.6f;
    QTest::newRow("external 3.0 V") << 1.8f << 5.5f << 3.3f << 3.0f << 65 << 0.0f;
    QTest::newRow("external above the maximum") << 1.8f << 2.7f << 3.3f << 3.0f << 10 << 0.0f;
}

// The probe's target supply switched off and, when that took the part's power, on again at the
// voltage it had; a part on its own supply needs a manual power cycle.
void TestAvrIspJtagProgramming::powerCycle()
{
    QFETCH(float, minimum);
    QFETCH(float, maximum);
    QFETCH(float, setBefore);
    QFETCH(float, external);
    QFETCH(int, status);
    QFETCH(float, supplyAfter);
    QVERIFY(start("atmegasim-dw.json"));
    QCOMPARE(PowerCommands::instance()->setVoltage(ProgrammingInterfaceISP::kTargetSupply,
                                                   setBefore),
             0);
    if (external > 0)
        m_sim.probe().core().setExternalSupply(true, external);
    m_parameters.voltageMin = minimum;
    m_parameters.voltageMax = maximum;
    const int cycles = m_avr->withChip([](SimAvrChip &c) { return c.powerCycles(); });
    QCOMPARE(m_backEnd->powerCycleTarget(), status);
    const SimPowerModule::State state = m_sim.probe().core().powerState();
    QCOMPARE(state.outputs.value(13), supplyAfter > 0 ? 1u : 0u);
    if (supplyAfter > 0) {
        QCOMPARE(state.voltages.value(13), supplyAfter);
        // The part lost its power on the way (the port closed while the supply was off).
        QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.powerCycles(); }), cycles + 1);
        QCOMPARE(m_sleeps.mid(m_sleeps.size() - 4), (QList<int>{10, 10, 10, 60}));
    }
}

void TestAvrIspJtagProgramming::powerCycleWithoutReading()
{
    QVERIFY(start("atmegasim-dw.json"));
    // The reading before, the switch and the reading after all fail.
    m_sim.inject(SimFault{SimFault::Kind::ForceStatus, 1, SimRequestFilter::control(5, 1), 3});
    LogCapture log;
    QCOMPARE(m_backEnd->powerCycleTarget(), int(Status::PowerVccReadingsFailed));
    QCOMPARE(m_sim.probe().core().powerState().outputs.value(13), 0u);
    QVERIFY(log.texts("coredll", QtWarningMsg)
                    .contains(QStringLiteral("The target voltage could not be read after switching "
                                             "the supply off; the supply stays off")));
}

void TestAvrIspJtagProgramming::powerCycleRestoresTheSetVoltageNotTheReading()
{
    QVERIFY(start("atmegasim-dw.json"));
    QCOMPARE(PowerCommands::instance()->setVoltage(ProgrammingInterfaceISP::kTargetSupply, 2.5f),
             0);
    m_sim.probe().core().setSupplyReadingError(0.05f);
    for (int cycle = 0; cycle < 2; ++cycle) {
        QCOMPARE(m_backEnd->powerCycleTarget(), 0);
        const SimPowerModule::State state = m_sim.probe().core().powerState();
        QCOMPARE(state.outputs.value(13), 1u);
        QCOMPARE(state.voltages.value(13), 2.5f);
    }
}

void TestAvrIspJtagProgramming::jtagPageListsAndTheExtendedAddress_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("flashSize"); // 0: the pack's
    QTest::addColumn<bool>("extended");
    QTest::newRow("256 KiB flash") << "atmegasim-j256.json" << 0u << true;
    QTest::newRow("exactly 128 KiB") << "atmegasim-j256.json" << 0x20000u << false;
    QTest::newRow("32 KiB flash") << "atmegasim-j.json" << 0u << false;
}

// Every page list starts with the extended-address word on a part with more than 128 KiB of
// flash, and no list does on a smaller one; the pages land in the part.
void TestAvrIspJtagProgramming::jtagPageListsAndTheExtendedAddress()
{
    QFETCH(QString, file);
    QFETCH(quint32, flashSize);
    QFETCH(bool, extended);
    QVERIFY(startJtag(file));
    if (flashSize)
        m_parameters.flashSize = flashSize;
    QCOMPARE(m_backEnd->eraseChip(), 0);
    m_avr->clearTransfers();
    const int pageSize = int(m_parameters.flashPageSize);
    const QByteArray data = pattern(2 * pageSize + 10, 5);
    MemoryBuffer code = section(CODE, data);
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    // The words in the order the part took them (a long list crosses the link in several
    // blocks): each page list opens with its address words and ends with a page write.
    QList<quint32> words;
    for (const auto &units : m_avr->jtagTransfers()) {
        for (const Unit &unit : units)
            words << unit.value;
    }
    int pages = 0;
    int extendedWords = 0;
    for (int i = 0; i + 1 < words.size(); ++i) {
        pages += words.at(i) == 0x3500 ? 1 : 0;
        if ((words.at(i) & 0xFF00) == 0x0B00) {
            ++extendedWords;
            QCOMPARE(words.at(i + 1) & 0xFF00, 0x0700u);
        }
    }
    QCOMPARE(pages, 3);
    QCOMPARE(extendedWords, extended ? 3 : 0);
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 3 * pageSize),
             data + QByteArray(3 * pageSize - data.size(), char(0xFF)));
}

void TestAvrIspJtagProgramming::jtagFusesEachWithItsPoll()
{
    QVERIFY(startJtag("atmegasim-j.json"));
    m_avr->clearTransfers();
    MemoryBuffer config = section(CONFIG, QByteArray::fromHex("c19fef"));
    QCOMPARE(m_backEnd->writeFuses(&config), 0);
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.fuses(); }),
             QByteArray::fromHex("c19fef"));
    // Each fuse: its own transfer opening with the enter-fuse-write word, then its polls.
    QStringList opened;
    for (const auto &units : m_avr->jtagTransfers()) {
        if (units.first().request == 12 && units.first().value == 0x2340)
            opened << QString::number(units.at(2).value, 16);
    }
    QCOMPARE(opened, (QStringList{"3300", "3700", "3b00"}));
}

// Five bytes of flash with 256-byte pages: one list of three flash words, exactly five bytes.
void TestAvrIspJtagProgramming::jtagShortFlashRead()
{
    QVERIFY(startJtag("atmegasim-j256.json"));
    const QByteArray flash = pattern(8, 9);
    m_avr->withChip([&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, flash); });
    m_avr->clearTransfers();
    QCOMPARE(jtag()->readMemory(0, 5), flash.left(5));
    const auto transfers = m_avr->jtagTransfers();
    QCOMPARE(transfers.last().size(), 3 * 5);
}

void TestAvrIspJtagProgramming::jtagBadInput_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("four fuse bytes") << 0;
    QTest::newRow("flash page size 0") << 1;
    QTest::newRow("EEPROM page size 0") << 2;
}

// Input the interface cannot carry fails with 1 before anything is sent.
void TestAvrIspJtagProgramming::jtagBadInput()
{
    QFETCH(int, which);
    QVERIFY(startJtag("atmegasim-j.json"));
    m_avr->clearTransfers();
    MemoryBuffer fuses = section(CONFIG, QByteArray(4, 0x11));
    MemoryBuffer code = section(CODE, pattern(64, 1));
    MemoryBuffer data = section(DATA, pattern(8, 1));
    switch (which) {
    case 0:
        QCOMPARE(m_backEnd->writeFuses(&fuses), 1);
        break;
    case 1:
        m_parameters.flashPageSize = 0;
        QCOMPARE(m_backEnd->writeFlash(&code), 1);
        break;
    default:
        m_parameters.eepromPageSize = 0;
        QCOMPARE(m_backEnd->writeEeprom(&data), 1);
        break;
    }
    QVERIFY(m_avr->jtagTransfers().isEmpty());
}

// A part that never reports an erase done: 1001 polls, then the time-out.
void TestAvrIspJtagProgramming::jtagPollsRunOut()
{
    QVERIFY(startJtag("atmegasim-j.json"));
    m_avr->withChip([](SimAvrChip &c) { c.setBusyPolls(-1); });
    const int before = m_avr->withJtag([](SimAvrJtagFront &f) { return f.polls(); });
    QCOMPARE(m_backEnd->eraseChip(), int(Status::Timeout));
    QCOMPARE(m_avr->withJtag([](SimAvrJtagFront &f) { return f.polls(); }) - before, 1001);
    QCOMPARE(m_pollPauses, 1001);
}

// The link drops before the page is written, and the part then never reports it done: the
// failure that came first is the one reported, not a mix of both codes.
void TestAvrIspJtagProgramming::jtagKeepsTheFirstFailure()
{
    QVERIFY(startJtag("atmegasim-j.json"));
    m_avr->withChip([](SimAvrChip &c) { c.setBusyPolls(-1); });
    m_sim.inject(SimFault{SimFault::Kind::CloseConnection, 0, SimRequestFilter::adapterCommand(0x05),
                          1});
    MemoryBuffer code = section(CODE, pattern(64, 1));
    QCOMPARE(m_backEnd->writeFlash(&code), int(Status::DeviceConnectFailed));
}

QTEST_GUILESS_MAIN(TestAvrIspJtagProgramming)
#include "tst_avrispjtagprogramming.moc"

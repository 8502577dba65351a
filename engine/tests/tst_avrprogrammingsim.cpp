// AVR programming over UPDI and PDI end to end: the back ends on a command channel over the
// network transport to the simulated probe, with a simulated AVR part behind its UPDI or PDI
// port. The parts' MCU information comes from the same part files as the simulated parts, written
// into enciphered packs.
#include "avr/prog/avrchipoperations.h"
#include "avr/avrmcuparameters.h"
#include "avr/prog/programminginterface_pdi.h"
#include "avr/prog/programminginterface_updi.h"
#include "avr/prog/programminginterface_updi_2.h"
#include "avr/updiaccess.h"
#include "avrsimbench.h"
#include "link/commands/powercommands.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/qforgedap.h"
#include "logcapture.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "progressupdater.h"
#include "simprobelink.h"
#include "statustable.h"
#include "targetmemoryselection.h"
#include "testpacks.h"

#include "simavradaptercommands.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using AvrSimParts::partFile;
using AvrSimParts::pattern;

// Both the burst count and the cut transfer in shortBurstEndsTheRead rest on reads that use this
// instruction; a read with another width of load would not be seen by burstSizes.
constexpr quint8 kLdIncrementByte = 0x24;

// The receive counts of the transfers that carry an LD *(ptr++) burst.
QList<int> burstSizes(const QList<QList<SimAvrAdapterCommands::Unit>> &transfers)
{
    // Receives are counted over the whole transfer, whether they come before or after the
    // instruction, so the sizes are exact only for transfers in which nothing else is received. A
    // transfer without the instruction adds no entry at all.
    QList<int> sizes;
    for (const auto &units : transfers) {
        bool burst = false;
        int receives = 0;
        for (const auto &unit : units) {
            burst = burst || (unit.request == 8 && unit.argument == kLdIncrementByte);
            receives += unit.request == 2 ? 1 : 0;
        }
        if (burst)
            sizes << receives;
    }
    return sizes;
}

// The units of a transfer as text: i<instruction> b<value> r (receive) w<wait> e<entry>.
QString unitText(const QList<SimAvrAdapterCommands::Unit> &units)
{
    // Instructions and data bytes come out as hex with at least two digits, waits as plain
    // decimal. The words are joined by single blanks, so the expected strings of
    // instructionsOnTheLine must match to the character.
    QStringList words;
    for (const auto &unit : units) {
        switch (unit.request) {
        case 8:
            words << QStringLiteral("i%1").arg(unit.argument, 2, 16, QLatin1Char('0'));
            break;
        case 4:
            // The value is printed unmasked and the width of 2 is only a minimum, so a byte
            // widened as signed shows up as bffffff9a rather than b9a.
            words << QStringLiteral("b%1").arg(unit.value, 2, 16, QLatin1Char('0'));
            break;
        case 2:
            words << QStringLiteral("r");
            break;
        case 29:
            words << QStringLiteral("w%1").arg(unit.value);
            break;
        // A request without a case of its own keeps its number in the text, so an unexpected unit
        // makes the comparison fail instead of vanishing from it.
        default:
            words << QStringLiteral("?%1").arg(unit.request);
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

using AccessCall = std::function<int(UpdiAccess &)>;

// A back end whose reset step throws, as when the probe drops the command.
template<typename BackEnd> class ResetThrows : public BackEnd
{
public:
    using BackEnd::BackEnd;
    // The exception leaves through a virtual call in the middle of the back end's own exit, before
    // any part of the real reset has run. That is the state in which the port still has to be
    // closed.
    int resetTarget() override
    {
        throw DapException(QStringLiteral("reset lost"), DapException::kCommandFailed);
    }
};

} // namespace

// The data columns of instructionsOnTheLine hold callables, and QtTest keeps column values through
// the meta-type system. The macro specialises a Qt template, so it has to stand at global scope,
// after the unnamed namespace has ended.
Q_DECLARE_METATYPE(AccessCall)

class TestAvrProgrammingSim : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test, and a failure here keeps all the tests from
    // running. The pass phrase is thus in place before the first start() loads a pack.
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(m_packs.isValid());
    }
    void cleanup();

    void programsAndReadsBack_data();
    void programsAndReadsBack();
    void flashBaseFollowsTheName_data();
    void flashBaseFollowsTheName();
    void entrySequence_data();
    void entrySequence();
    void updiAcknowledgeWaitFollowsTheClock_data();
    void updiAcknowledgeWaitFollowsTheClock();
    void updiReadsInBursts();
    void updiReadSetsThePointerPerBlock();
    void nvmBusyForAWhileIsWaitedFor();
    void updiChipEraseUnlocks();
    void updiShortLastPageIsPadded();
    void updiEepromPagesAreErasedAsWritten();
    void configOnlyWriteEntersProgrammingItself_data();
    void configOnlyWriteEntersProgrammingItself();
    void pdiPagesSwitchToTheBootSection();
    void pdiEepromPages();
    void pdiChipEraseEnablesTheNvmFirst();
    void entryRefusedOnBadSupply_data();
    void entryRefusedOnBadSupply();
    void shortBurstEndsTheRead();
    void failuresOfThePart_data();
    void failuresOfThePart();
    void configImageLongerThanTheMask();
    void shortWordStoreQueuesNothing();
    void instructionsOnTheLine_data();
    void instructionsOnTheLine();
    void refusedAcknowledgeFailsTheStore();
    void systemInformationComesRaw();
    void highVoltageEntry_data();
    void highVoltageEntry();
    void pdiResetThatNeverShows();
    void exitClosesThePortWhenTheResetThrows_data();
    void exitClosesThePortWhenTheResetThrows();
    void chipOperations_data();
    void chipOperations();

private:
    // Starts a probe with the part of the file behind its port, loads its pack, builds the back
    // end for its interface type on a channel to the port and enters programming mode.
    bool start(const QString &file, quint32 clock = 0, bool enter = true,
               const std::function<void(SimAvrPartDescription &)> &tweak = {});
    int enter();
    ProgrammingInterface_UPDI *updi()
    {
        // The cast is unchecked, so this may be called only while start() has built one of the
        // UPDI back ends. With a PDI part the result would be invalid, which is why
        // instructionsOnTheLine casts to the PDI class itself.
        return static_cast<ProgrammingInterface_UPDI *>(m_backEnd.get());
    }
    MemoryBuffer section(MemoryTypes type, const QByteArray &data = QByteArray());
    QByteArray simMemory(SimAvrChip::Memory which, quint32 offset, quint32 length);
    QList<SimAvrChip::NvmEvent> nvmLog();
    QList<int> connectedPorts();

    // Lives as long as the test object and removes its directory at the end; chipOperations keeps
    // its selection file in it.
    QTemporaryDir m_packs;
    AvrSimBench m_bench;
    // This and the next three members are references into m_bench, so m_bench has to be declared
    // before them. They refer to the bench's own members, not to copies, and so show whatever the
    // latest start() has put there.
    SimProbeLink &m_sim = m_bench.sim;
    std::shared_ptr<SimAvrAdapterCommands> &m_avr = m_bench.avr;
    std::unique_ptr<Qforgedap> &m_protocol = m_bench.protocol;
    AvrMcuParameters &m_parameters = m_bench.parameters;
    ProgressUpdater m_progress{8};
    // Holds raw pointers to the parameters, the protocol and the progress updater. It is declared
    // after them, and cleanup() resets it before the bench stops, so the pointers stay valid for
    // its whole life.
    std::unique_ptr<ProgrammingInterfaceAvr> m_backEnd;
    // The waits in milliseconds that the back end asked for since start(); they are recorded here
    // and not slept.
    QList<int> m_sleeps;
    // Read by start() when it chooses the class of the back end, so a test has to set it before
    // calling start().
    bool m_resetThrows = false;
};

// QtTest calls this after each test function and each data row, also after a failed one, so no row
// sees the probe, the sleeps or the throwing reset of the row before.
void TestAvrProgrammingSim::cleanup()
{
    // The back end goes first because it points into the protocol and parameters that belong to
    // the bench.
    m_backEnd.reset();
    m_bench.stop();
    m_sleeps.clear();
    m_resetThrows = false;
}

// Returns false when the bench does not start or when the entry gives a status other than 0. The
// tweak is handed to the bench, so it changes the part's description before the part is used.
bool TestAvrProgrammingSim::start(const QString &file, quint32 clock, bool enterNow,
                                  const std::function<void(SimAvrPartDescription &)> &tweak)
{
    if (!m_bench.start(file, tweak))
        return false;
    // The interface type is read after the bench has started, since loading the part's pack is
    // what fills in the parameters. Type 2 and type 3 have their own back ends; any other value, 1
    // included, gets ProgrammingInterface_UPDI.
    switch (m_parameters.interfaceType) {
    case 2:
        if (m_resetThrows)
            m_backEnd = std::make_unique<ResetThrows<ProgrammingInterface_UPDI_2>>(nullptr,
                                                                                   &m_parameters);
        else
            m_backEnd = std::make_unique<ProgrammingInterface_UPDI_2>(nullptr, &m_parameters);
        break;
    case 3:
        if (m_resetThrows)
            m_backEnd = std::make_unique<ResetThrows<ProgrammingInterface_PDI>>(nullptr,
                                                                                &m_parameters);
        else
            m_backEnd = std::make_unique<ProgrammingInterface_PDI>(nullptr, &m_parameters);
        break;
    default:
        if (m_resetThrows)
            m_backEnd = std::make_unique<ResetThrows<ProgrammingInterface_UPDI>>(nullptr,
                                                                                 &m_parameters);
        else
            m_backEnd = std::make_unique<ProgrammingInterface_UPDI>(nullptr, &m_parameters);
        break;
    }
    // Everything the back end needs is set before the entry: the protocol carries the entry's
    // commands, and section() later takes its sectors from the descriptor, also in tests that
    // enter by themselves.
    m_backEnd->setProtocol(m_protocol.get());
    m_backEnd->setProgressUpdater(&m_progress);
    m_backEnd->createDescriptor();
    // The lambda replaces real waiting, which keeps the tests quick and lets them check how long
    // the back end wanted to wait.
    m_backEnd->setSleep([this](int ms) { m_sleeps << ms; });
    // A clock of 0 leaves the back end's own setting alone. Another value has to be set here,
    // ahead of the entry, to take effect for it.
    if (clock)
        m_backEnd->setClock(clock);
    // With enterNow false the entry is skipped and the result is true, so the test can change the
    // supply or pick another programming type first.
    return !enterNow || enter() == 0;
}

int TestAvrProgrammingSim::enter()
{
    // Type 0 is the regular entry. The port comes from the simulated part, so the same call serves
    // UPDI and PDI parts.
    return m_backEnd->enterProgrammingMode(int(m_avr->port()), 0);
}

// Builds a buffer for one memory of the part from the descriptor's sector, so createDescriptor()
// must have run and the type must be one the part has, as the sector pointer is dereferenced
// unchecked.
MemoryBuffer TestAvrProgrammingSim::section(MemoryTypes type, const QByteArray &data)
{
    MemoryBuffer buffer(*m_backEnd->getDescriptor()->getSector(type));
    // The test is for null, not for empty: the default argument leaves the buffer as the sector
    // makes it, for reads, while an empty but non-null array would still be set.
    if (!data.isNull())
        buffer.setData(data);
    return buffer;
}

QByteArray TestAvrProgrammingSim::simMemory(SimAvrChip::Memory which, quint32 offset,
                                            quint32 length)
{
    return m_bench.memory(which, offset, length);
}

QList<SimAvrChip::NvmEvent> TestAvrProgrammingSim::nvmLog()
{
    // The caller gets its own list, so a test can walk through it while the part's log goes on
    // changing.
    return m_avr->withChip([](SimAvrChip &c) { return c.nvmLog(); });
}

// Gives one entry for each open link of the probe, in the order of the links; a port with two
// links would be listed twice.
QList<int> TestAvrProgrammingSim::connectedPorts()
{
    QList<int> ports;
    for (int link : m_sim.probe().core().openLinks())
        ports << m_sim.probe().core().connectedPort(link);
    return ports;
}

void TestAvrProgrammingSim::programsAndReadsBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("UPDI type 1, ATtiny") << "attinysim-u1.json";
    QTest::newRow("UPDI type 1, ATmega") << "atmegasim-u1.json";
    QTest::newRow("UPDI type 2") << "avrsim-u2.json";
    QTest::newRow("PDI") << "atxmegasim-p.json";
}

// Erase, write flash, EEPROM and fuses, read them back equal to the part's memories, and find the
// signature; then leave programming mode.
void TestAvrProgrammingSim::programsAndReadsBack()
{
    QFETCH(QString, file);
    QVERIFY(start(file));
    // The zero bytes make the erase observable. On a part whose page write only clears bits, they
    // would stay 0 under the new image if the erase had done nothing.
    m_avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0, QByteArray(16, 0x00));
    });
    QCOMPARE(m_backEnd->eraseChip(), 0);

    // Neither length is chosen to fill the memory: the 300 bytes leave a rest of the flash that
    // has to read back as 0xFF further down.
    const QByteArray flash = pattern(300, 1);
    const QByteArray eeprom = pattern(40, 2);
    MemoryBuffer code = section(CODE, flash);
    MemoryBuffer data = section(DATA, eeprom);
    const QByteArray mask = m_backEnd->getDescriptor()->getConfigMaskUnused();
    MemoryBuffer config = section(CONFIG, pattern(mask.size(), 3));
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    QCOMPARE(m_backEnd->writeEeprom(&data), 0);
    QCOMPARE(m_backEnd->writeFuses(&config), 0);

    // The part's memories are compared directly before anything is read through the back end, so a
    // write and a read that are wrong in the same way cannot cancel each other out.
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 300), flash);
    QCOMPARE(simMemory(SimAvrChip::Memory::Eeprom, 0, 40), eeprom);
    const QByteArray fuses = m_avr->withChip([](SimAvrChip &c) { return c.fuses(); });
    // A mask byte of 0xFF marks a fuse that writeFuses leaves out, and such a fuse still has the
    // part's initial 0. The others must hold the pattern.
    for (int i = 0; i < mask.size(); ++i)
        QCOMPARE(quint8(fuses.at(i)),
                 quint8(mask.at(i)) == 0xFF ? quint8(0) : quint8(config.getData().at(i)));

    MemoryBuffer codeBack = section(CODE);
    MemoryBuffer dataBack = section(DATA);
    MemoryBuffer configBack = section(CONFIG);
    QCOMPARE(m_backEnd->readFlash(&codeBack), 0);
    QCOMPARE(m_backEnd->readEeprom(&dataBack), 0);
    QCOMPARE(m_backEnd->readFuses(&configBack), 0);
    QCOMPARE(codeBack.getData().left(300), flash);
    QCOMPARE(codeBack.getData().mid(300), QByteArray(codeBack.getData().size() - 300, char(0xFF)));
    QCOMPARE(dataBack.getData().left(40), eeprom);
    // The comparison is with the part's fuses and not with the written image, because the two
    // differ at the masked fuse.
    QCOMPARE(configBack.getData(), fuses);

    MemoryBuffer signature = section(DEVICE_ID);
    QCOMPARE(m_backEnd->readSignature(&signature), 0);
    // The signature may be shorter than the four bytes that the conversion reads, so it is padded
    // with zeros at the end. Three bytes AA BB CC thus become 0x00CCBBAA.
    QCOMPARE(qFromLittleEndian<quint32>(signature.getData().leftJustified(4, '\0').constData()),
             m_parameters.expectedSignature);

    QCOMPARE(m_backEnd->exitProgrammingMode(), 0);
    // The list covers everything since start(), so entering, erasing, writing and reading asked
    // for no sleep; the one wait of 50 ms belongs to the whole sequence.
    QCOMPARE(m_sleeps, QList<int>{50});
}

void TestAvrProgrammingSim::flashBaseFollowsTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("flashAddress");
    QTest::addColumn<quint32>("base");
    QTest::newRow("ATtiny in lower case") << "attinySIM" << 0u << 0x8000u;
    QTest::newRow("ATmega") << "ATmegaSIM-U1" << 0u << 0x4000u;
    // A pack address other than 0 is taken as it is when the name belongs to neither family; an
    // address of 0 counts as absent, and the next row then expects 0x8000, the same base as for an
    // ATtiny.
    QTest::newRow("neither, pack address") << "AVRSIM-X" << 0x9000u << 0x9000u;
    QTest::newRow("neither, no address") << "AVRSIM-X" << 0u << 0x8000u;
}

void TestAvrProgrammingSim::flashBaseFollowsTheName()
{
    // No probe is started: the base depends on the parameters alone, so the back end gets by
    // without a protocol.
    QFETCH(QString, name);
    QFETCH(quint32, flashAddress);
    QFETCH(quint32, base);
    AvrMcuParameters parameters;
    parameters.name = name;
    parameters.flashAddress = flashAddress;
    ProgrammingInterface_UPDI backEnd(nullptr, &parameters);
    QCOMPARE(backEnd.flashBase(), base);
}

void TestAvrProgrammingSim::entrySequence_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("control");
    QTest::newRow("UPDI") << "attinysim-u1.json" << 0x05;
    QTest::newRow("PDI") << "atxmegasim-p.json" << 0xC1;
}

// Connect, the shift engine's configuration, the entry request, then CTRLA (UPDI, after the
// clock's ASI_CTRLA) or CTRL (PDI).
void TestAvrProgrammingSim::entrySequence()
{
    QFETCH(QString, file);
    QFETCH(int, control);
    QVERIFY(start(file));
    QList<int> ports;
    for (int link : m_sim.probe().core().openLinks())
        ports << m_sim.probe().core().connectedPort(link);
    QVERIFY(ports.contains(m_avr->port()));
    // The list must hold exactly this one entry, so a second configuration during the entry would
    // fail the test as well as a differing one.
    QCOMPARE(m_sim.probe().core().adapterState().configurations,
             QList<QByteArray>{QByteArray::fromHex("130808 000000000000 00000000 01020001000000")});
    // One entry request went out, with the programming type 0 that enter() passes.
    QCOMPARE(m_avr->entries(), QList<quint32>{0});
    // The register checks differ by interface, and those after this block go to the UPDI front, so
    // the PDI row has to end here.
    if (m_avr->port() == SimAvrAdapterCommands::kPdiPort) {
        QCOMPARE(int(m_avr->withPdi([](SimAvrPdiFront &f) { return f.ctrl(); })), control);
        return;
    }
    QCOMPARE(int(m_avr->withUpdi([](SimAvrUpdiFront &f) { return f.ctrlA(); })), control);
    QCOMPARE(int(m_avr->withUpdi([](SimAvrUpdiFront &f) { return f.asiCtrlA(); })), 0x01);
}

void TestAvrProgrammingSim::updiAcknowledgeWaitFollowsTheClock_data()
{
    QTest::addColumn<quint32>("clock");
    QTest::addColumn<quint32>("wait");
    QTest::newRow("270000 Hz") << 270000u << 4u;
    QTest::newRow("250000 Hz") << 250000u << 0u;
}

void TestAvrProgrammingSim::updiAcknowledgeWaitFollowsTheClock()
{
    QFETCH(quint32, clock);
    QFETCH(quint32, wait);
    QVERIFY(start("attinysim-u1.json", clock));
    // Exactly two clock settings reach the port, 100000 first and the wanted one second. The
    // transfers are cleared afterwards so that the traffic of the entry is not counted below.
    QCOMPARE(m_avr->clocks(), (QList<quint32>{100000, clock}));
    m_avr->clearTransfers();
    MemoryBuffer code = section(CODE, pattern(64, 5));
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    // Every acknowledge read is followed by a wait of the clock's value.
    int acknowledges = 0;
    for (const auto &units : m_avr->transfers()) {
        for (int i = 0; i < units.size(); ++i) {
            // A receive with no wait behind it is not an acknowledge and is skipped. At 250000 Hz
            // the wait unit is still sent, with the value 0, so the pairs are found in both rows.
            if (units.at(i).request != 2 || i + 1 >= units.size() || units.at(i + 1).request != 29)
                continue;
            ++acknowledges;
            QCOMPARE(units.at(i + 1).value, wait);
        }
    }
    // Without a lower bound the test would pass if the loop found no pair at all. The 64 bytes are
    // 32 words, each of which brings at least one acknowledge.
    QVERIFY(acknowledges >= 64 / 2);
}

void TestAvrProgrammingSim::updiReadsInBursts()
{
    QVERIFY(start("attinysim-u1.json"));
    m_avr->clearTransfers();
    // The size of the buffer decides how much is read, so it is set to 400 bytes instead of the
    // whole flash.
    MemoryBuffer code = section(CODE, QByteArray(400, '\0'));
    QCOMPARE(m_backEnd->readFlash(&code), 0);
    // A burst takes at most 167 bytes here, and the last one the rest: 167 + 167 + 66 = 400.
    QCOMPARE(burstSizes(m_avr->transfers()), (QList<int>{167, 167, 66}));
}

// Reads go in blocks of 32 KiB, each starting with its own pointer store.
void TestAvrProgrammingSim::updiReadSetsThePointerPerBlock()
{
    QVERIFY(start("avrsim-u2.json"));
    m_avr->clearTransfers();
    // Ten bytes more than a block force a second one, which starts at 0x800000 + 0x8000 =
    // 0x808000. The returned size also shows that the parts were joined without a gap.
    QCOMPARE(updi()->readMemory(0x800000, 32768 + 10).size(), 32768 + 10);
    QList<quint32> pointers;
    for (const auto &units : m_avr->transfers()) {
        // ST ptr with a 3-byte address: 6a, then the three address bytes.
        for (int i = 0; i + 3 < units.size(); ++i)
            if (units.at(i).request == 8 && units.at(i).argument == 0x6A)
                pointers << (units.at(i + 1).value | units.at(i + 2).value << 8
                             | units.at(i + 3).value << 16);
    }
    QCOMPARE(pointers, (QList<quint32>{0x800000, 0x808000}));
}

void TestAvrProgrammingSim::nvmBusyForAWhileIsWaitedFor()
{
    QVERIFY(start("attinysim-u1.json"));
    // The busy state ends after a limited number of polls, unlike the -1 in failuresOfThePart, so
    // the write has to keep asking and then succeed. The 128 bytes are two pages of 64, which
    // brings in the wait between pages too.
    m_avr->withChip([](SimAvrChip &c) { c.setBusyPolls(3); });
    const QByteArray image = pattern(128, 2);
    MemoryBuffer code = section(CODE, image);
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 128), image);
}

void TestAvrProgrammingSim::updiChipEraseUnlocks()
{
    QVERIFY(start("attinysim-u1.json"));
    m_avr->withChip([](SimAvrChip &c) {
        // The lock is set after the entry, together with some programmed bytes, so that the erase
        // has to show both effects: the lock gone and the flash back at 0xFF.
        c.setLocked(true);
        c.memory(SimAvrChip::Memory::Flash).fill(0, QByteArray(4, 0x00));
    });
    QCOMPARE(m_backEnd->eraseChip(), 0);
    QVERIFY(!m_avr->withChip([](SimAvrChip &c) { return c.isLocked(); }));
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 4), QByteArray(4, char(0xFF)));
}

void TestAvrProgrammingSim::updiShortLastPageIsPadded()
{
    QVERIFY(start("attinysim-u1.json"));
    // Filling with 0x5A makes the padding visible: a second page padded with 0x00 would turn the
    // bytes from 100 to 127 into 0, and an erase of the page would turn them into 0xFF.
    m_avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0, QByteArray(128, 0x5A));
    });
    const QByteArray image = pattern(100, 9);
    MemoryBuffer code = section(CODE, image);
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    // The 100 bytes need the pages at 0 and 64, the second with 36 bytes of the image in it.
    QList<quint32> pages;
    for (const SimAvrChip::NvmEvent &e : nvmLog())
        if (e.operation == QLatin1String("write page"))
            pages << e.address;
    QCOMPARE(pages, (QList<quint32>{0, 64}));
    // Write page clears bits only, so the 28 padding bytes 0xFF leave the old bytes as they were.
    QByteArray expected(128, 0x5A);
    // Old and new byte are combined by AND, as no erase came first: an image byte of 0x0F over
    // 0x5A gives 0x0A.
    for (int i = 0; i < image.size(); ++i)
        expected[i] = char(image.at(i) & 0x5A);
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 128), expected);
}

void TestAvrProgrammingSim::updiEepromPagesAreErasedAsWritten()
{
    QVERIFY(start("attinysim-u1.json"));
    // The two values share no set bit. If the second write could only clear bits, the result would
    // be 0xF0 & 0x0F = 0x00, so reading 0x0F proves that the page was erased on the way.
    MemoryBuffer first = section(DATA, QByteArray(32, char(0xF0)));
    MemoryBuffer second = section(DATA, QByteArray(32, char(0x0F)));
    QCOMPARE(m_backEnd->writeEeprom(&first), 0);
    QCOMPARE(m_backEnd->writeEeprom(&second), 0);
    QCOMPARE(simMemory(SimAvrChip::Memory::Eeprom, 0, 32), QByteArray(32, char(0x0F)));
    QCOMPARE(nvmLog().last().operation, QStringLiteral("erase-write page"));
}

void TestAvrProgrammingSim::configOnlyWriteEntersProgrammingItself_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("UPDI type 1") << "attinysim-u1.json";
    QTest::newRow("UPDI type 2") << "avrsim-u2.json";
    QTest::newRow("PDI") << "atxmegasim-p.json";
}

// Right after entry, with nothing before it that unlocked the NVM, a CONFIG write sends the key
// itself, and skips the byte the unused mask marks.
void TestAvrProgrammingSim::configOnlyWriteEntersProgrammingItself()
{
    QFETCH(QString, file);
    QVERIFY(start(file));
    const QByteArray mask = m_backEnd->getDescriptor()->getConfigMaskUnused();
    // The old fuses get a value other than the one written, so a skipped fuse, still 0x77, can be
    // told from a written one, which is 0x11.
    m_avr->withChip([&](SimAvrChip &c) { c.setFuses(QByteArray(mask.size(), 0x77)); });
    MemoryBuffer config = section(CONFIG, QByteArray(mask.size(), 0x11));
    QCOMPARE(m_backEnd->writeFuses(&config), 0);
    QByteArray expected;
    for (char m : mask)
        expected.append(quint8(m) == 0xFF ? char(0x77) : char(0x11));
    QCOMPARE(m_avr->withChip([](SimAvrChip &c) { return c.fuses(); }), expected);
    // An operation that reached the controller before the unlock would be in the log as refused;
    // its name and note are printed to show which one it was.
    for (const SimAvrChip::NvmEvent &e : nvmLog())
        QVERIFY2(!e.refused, qPrintable(e.operation + QLatin1Char(' ') + e.note));
}

void TestAvrProgrammingSim::pdiPagesSwitchToTheBootSection()
{
    QVERIFY(start("atxmegasim-p.json"));
    // The image covers 8192 bytes, which at 256 bytes a page makes 32 page writes and reaches past
    // the end of the application section at 0x1000.
    const QByteArray image = pattern(8192, 4);
    MemoryBuffer code = section(CODE, image);
    QCOMPARE(m_backEnd->writeFlash(&code), 0);
    QStringList sections;
    for (const SimAvrChip::NvmEvent &e : nvmLog()) {
        QVERIFY2(!e.refused, qPrintable(e.operation + QLatin1Char(' ') + e.note));
        // Only the writes are collected, so other operations in the log do not shift the positions
        // checked below. Page 15 at 0xF00 is the last application page and page 16 at 0x1000 the
        // first boot page; each needs the command of its section.
        if (e.operation.startsWith(QLatin1String("write")))
            sections << QStringLiteral("%1 %2").arg(e.address, 0, 16).arg(e.operation);
    }
    QCOMPARE(sections.size(), 32);
    QCOMPARE(sections.at(15), QStringLiteral("f00 write application page"));
    QCOMPARE(sections.at(16), QStringLiteral("1000 write boot page"));
    QCOMPARE(sections.last(), QStringLiteral("1f00 write boot page"));
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 8192), image);
}

void TestAvrProgrammingSim::pdiEepromPages()
{
    QVERIFY(start("atxmegasim-p.json"));
    // With pages of 32 bytes, 40 bytes fill the first page and put 8 into the second.
    const QByteArray image = pattern(40, 6);
    MemoryBuffer data = section(DATA, image);
    QCOMPARE(m_backEnd->writeEeprom(&data), 0);
    QList<quint32> pages;
    for (const SimAvrChip::NvmEvent &e : nvmLog())
        if (e.operation == QLatin1String("write EEPROM page"))
            pages << e.address;
    QCOMPARE(pages, (QList<quint32>{0, 32}));
    // The whole second page is compared, so the 24 bytes behind the image must still be 0xFF.
    QCOMPARE(simMemory(SimAvrChip::Memory::Eeprom, 0, 64), image.leftJustified(64, char(0xFF)));
}

void TestAvrProgrammingSim::pdiChipEraseEnablesTheNvmFirst()
{
    QVERIFY(start("atxmegasim-p.json"));
    // Some programmed bytes keep the blank check below from passing on a flash that was empty all
    // along.
    m_avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0x100, QByteArray(4, 0x00));
    });
    QCOMPARE(m_backEnd->eraseChip(), 0);
    // One key in total was seen across entry and erase, so the erase does not depend on an earlier
    // read or write to have enabled the NVM.
    QCOMPARE(m_avr->withPdi([](SimAvrPdiFront &f) { return f.keys().size(); }), 1);
    QVERIFY(m_avr->withChip(
            [](SimAvrChip &c) { return c.memory(SimAvrChip::Memory::Flash).isBlank(); }));
}

void TestAvrProgrammingSim::entryRefusedOnBadSupply_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("readingFails");
    QTest::addColumn<QString>("warning");
    // The same 1.7 V is too low for the UPDI part and accepted for the PDI part. An empty warning
    // marks the row in which the entry must succeed.
    QTest::newRow("UPDI at 1.7 V")
            << "attinysim-u1.json" << false << "Target voltage 1.70 V outside 1.80 V to 5.50 V";
    QTest::newRow("UPDI, no reading")
            << "attinysim-u1.json" << true << "Target voltage could not be read.";
    QTest::newRow("PDI at 1.7 V is fine") << "atxmegasim-p.json" << false << QString();
    QTest::newRow("PDI, no reading")
            << "atxmegasim-p.json" << true << "Target voltage could not be read.";
}

void TestAvrProgrammingSim::entryRefusedOnBadSupply()
{
    QFETCH(QString, file);
    QFETCH(bool, readingFails);
    QFETCH(QString, warning);
    QVERIFY(start(file, 0, false));
    // The supply is lowered only after start() has returned without entering, so the check under
    // test is the one the entry makes.
    m_sim.probe().core().setExternalSupply(true, 1.7f);
    if (readingFails)
        m_sim.inject(SimFault{SimFault::Kind::ForceStatus, 1, SimRequestFilter::control(5, 1), 1});
    // Clearing the log here leaves just the requests of the entry itself for the check at the end.
    m_sim.probe().packetLog().clear();
    LogCapture log;
    const int status = enter();
    if (warning.isEmpty()) {
        QCOMPARE(status, 0);
        return;
    }
    // A voltage that cannot be read gives the same status as one out of range; the two are told
    // apart only by the text of the warning.
    QCOMPARE(status, int(Status::WrongTargetVoltage));
    QVERIFY(log.texts("coredll", QtWarningMsg).contains(warning));
    // Nothing went to the port: not even the connect.
    for (const QByteArray &request : m_sim.requests())
        QVERIFY2(quint8(request.at(0)) == 0xA0, request.toHex().constData());
    QVERIFY(m_avr->transfers().isEmpty());
}

void TestAvrProgrammingSim::shortBurstEndsTheRead()
{
    QVERIFY(start("attinysim-u1.json"));
    const QByteArray flash = pattern(400, 8);
    m_avr->withChip([&](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, flash); });
    // Reading the signature first takes the part into NVM programming, so the flash read does not
    // have to. That fixes the number of transfers before the second burst, on which the cut below
    // relies.
    MemoryBuffer signature = section(DEVICE_ID);
    QCOMPARE(m_backEnd->readSignature(&signature), 0);
    // Now in NVM programming: its check, the pointer, the first burst whole, and the second
    // comes back with 10 bytes.
    MemoryBuffer code = section(CODE, QByteArray(400, '\0'));
    m_avr->cutTransfer(4, 10);
    QCOMPARE(m_backEnd->readFlash(&code), 1);
    // The buffer shrinks to the bytes that really came, 167 + 10 = 177, although it was given 400
    // and the status reports a failure. The caller can thus see how far the read got.
    QCOMPARE(code.getData(), flash.left(167 + 10));
}

void TestAvrProgrammingSim::failuresOfThePart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fault");
    // False means that the erase is not tried in that row, not that it would have to succeed.
    QTest::addColumn<bool>("eraseFails");
    QTest::newRow("UPDI NVM busy for ever") << "attinysim-u1.json"
                                            << "busy" << false;
    QTest::newRow("UPDI key refused") << "attinysim-u1.json"
                                      << "key" << true;
    QTest::newRow("PDI NVM busy for ever") << "atxmegasim-p.json"
                                           << "busy" << true;
    QTest::newRow("PDI key refused") << "atxmegasim-p.json"
                                     << "key" << true;
    QTest::newRow("PDI error after the key") << "atxmegasim-p.json"
                                             << "status" << true;
}

void TestAvrProgrammingSim::failuresOfThePart()
{
    QFETCH(QString, file);
    QFETCH(QString, fault);
    QFETCH(bool, eraseFails);
    QVERIFY(start(file));
    m_avr->withChip([&](SimAvrChip &c) {
        // The zeros lie at 0x200, away from the 64 bytes written at the start, so they tell
        // whether an erase took place without disturbing the check of the write.
        c.memory(SimAvrChip::Memory::Flash).fill(0x200, QByteArray(4, 0x00));
        if (fault == QLatin1String("busy")) {
            // A count of -1 keeps the controller busy without end, and starting an operation makes
            // it busy before the back end's first poll. The write then has to give up by itself.
            c.setBusyPolls(-1);
            c.startOperation();
        }
    });
    // Both fronts are set up whichever interface the part has; only the one behind the port in use
    // matters for the row.
    m_avr->withUpdi([&](SimAvrUpdiFront &f) { f.setRefuseKeys(fault == QLatin1String("key")); });
    m_avr->withPdi([&](SimAvrPdiFront &f) {
        f.setRefuseKeys(fault == QLatin1String("key"));
        f.setStatusErrorBits(fault == QLatin1String("status") ? 0x01 : 0x00);
    });
    MemoryBuffer code = section(CODE, pattern(64, 1));
    QCOMPARE(m_backEnd->writeFlash(&code), 1);
    // The first bytes are still erased, so the failed write has not programmed anything there
    // before it gave up.
    QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0, 4), QByteArray(4, char(0xFF)));
    if (!eraseFails)
        return;
    QCOMPARE(m_backEnd->eraseChip(), 1);
    // A refused key leaves the part as it was; a controller that never ends leaves it unknown.
    if (fault != QLatin1String("busy"))
        QCOMPARE(simMemory(SimAvrChip::Memory::Flash, 0x200, 4), QByteArray(4, '\0'));
}

void TestAvrProgrammingSim::configImageLongerThanTheMask()
{
    QVERIFY(start("attinysim-u1.json"));
    const int fuses = m_backEnd->getDescriptor()->getConfigMaskUnused().size();
    // One byte more than the mask covers, so there is no mask entry for the last byte.
    MemoryBuffer config = section(CONFIG, QByteArray(fuses + 1, 0x22));
    LogCapture log;
    // The surplus byte is dropped with a warning and does not fail the write: no logged operation
    // may have an address at or past the end of the mask.
    QCOMPARE(m_backEnd->writeFuses(&config), 0);
    for (const SimAvrChip::NvmEvent &e : nvmLog())
        QVERIFY2(!e.refused && e.address < quint32(fuses), qPrintable(e.operation + e.note));
    QVERIFY(!log.texts("coredll", QtWarningMsg).filter("longer than the fuse mask").isEmpty());
}

// A word store announced for 40 words with 79 bytes would leave the part waiting for a byte and
// take the next instruction as data: refused, nothing queued, and the line still in step.
void TestAvrProgrammingSim::shortWordStoreQueuesNothing()
{
    QVERIFY(start("attinysim-u1.json"));
    UpdiAccess *access = updi()->updi();
    m_avr->clearTransfers();
    // The repeat count is one less than the number of words, so 39 announces 40 words, for which
    // 80 bytes would be needed. The call itself only queues.
    access->repeat(39);
    QCOMPARE(access->store(4, 0, 4, QByteArray(79, 0x11), 1, true), 1);
    QVERIFY(m_avr->transfers().isEmpty());
    // The part still reads instructions as instructions.
    QCOMPARE(access->loadControl(0x0B, true), 0);
    // The one transfer is the control load that was just sent; the refused store has not added any
    // of its own. The signature read after it then runs through a longer exchange on the same
    // line.
    QCOMPARE(m_avr->transfers().size(), 1);
    MemoryBuffer signature = section(DEVICE_ID);
    QCOMPARE(m_backEnd->readSignature(&signature), 0);
}

void TestAvrProgrammingSim::instructionsOnTheLine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<AccessCall>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("units");
    const QString updi = QStringLiteral("attinysim-u1.json");
    // The last argument of a call decides whether the queue is sent. The pointer store and the
    // repeat are only queued, so all three calls leave in one transfer. The address 0x3F00 goes
    // low byte first, as b00 b3f.
    QTest::newRow("repeat 3, byte store of 4") << updi << AccessCall([](UpdiAccess &a) {
        a.store(8, 0x3F00, 4, {}, 0, false);
        a.repeat(3);
        return a.store(4, 0, 4, QByteArray::fromHex("01020304"), 0, true);
    }) << 0 << "i69 b00 b3f r w0 ia0 b03 i64 b01 r w0 b02 r w0 b03 r w0 b04 r w0";
    // The part acknowledges a word once it holds both of its bytes.
    QTest::newRow("repeat 1, word store: one acknowledge per word")
            << updi << AccessCall([](UpdiAccess &a) {
                   // With a size argument of 1 the instruction becomes 65 instead of 64 and the
                   // repeat counts words: 1 stands for two words, that is four bytes with two
                   // acknowledges.
                   a.store(8, 0x3F00, 4, {}, 0, false);
                   a.repeat(1);
                   return a.store(4, 0, 4, QByteArray::fromHex("01020304"), 1, true);
               })
            << 0 << "i69 b00 b3f r w0 ia0 b01 i65 b01 b02 r w0 b03 b04 r w0";
    // The byte 0x9A is negative as a signed char, so its 32-bit value is 0xFFFFFF9A. The low byte
    // is unchanged, and the row pins down the widened form that goes into the unit.
    QTest::newRow("data byte widened as signed") << updi << AccessCall([](UpdiAccess &a) {
        return a.storeDirect(0x3F00, QByteArray(1, char(0x9A)), 4, 0, true);
    }) << 0 << "i44 b00 b3f r w0 bffffff9a r w0";
    QTest::newRow("queued LDCS goes first with the next send")
            << updi << AccessCall([](UpdiAccess &a) {
                   // The queued load must return 0 without having been sent. The -1 differs from
                   // the expected status, so a failure at this point is not taken for a good
                   // result. The register number sits in the low bits: 0x0B gives 8b and 0x02
                   // gives c2.
                   if (a.loadControl(0x0B, false) != 0)
                       return -1;
                   return a.storeControl(0x02, 0x05, true);
               })
            << 0 << "i8b r ic2 b05";
    QTest::newRow("key of 8 bytes") << updi << AccessCall([](UpdiAccess &a) {
        QByteArray key = QByteArrayLiteral("12345678");
        return a.key(false, key, true);
    }) << 0 << "ie0 b31 b32 b33 b34 b35 b36 b37 b38";
    // The address 0x010001CA goes out low byte first as ca 01 00 01. There is no receive in the
    // expected units, since this line has no acknowledge to read.
    QTest::newRow("PDI store direct: one wait, after the address")
            << "atxmegasim-p.json" << AccessCall([](UpdiAccess &a) {
                   return a.storeDirect(0x010001CA, QByteArray(1, 0x43), 12, 0, true);
               })
            << 0 << "i4c bca b01 b00 b01 w0 b43";
}

void TestAvrProgrammingSim::instructionsOnTheLine()
{
    QFETCH(QString, file);
    QFETCH(AccessCall, call);
    QFETCH(int, status);
    QFETCH(QString, units);
    QVERIFY(start(file));
    // Both classes offer the access object by the same name, but the shortcut updi() would cast a
    // PDI back end to the wrong class, so the interface type decides first.
    UpdiAccess *access = m_parameters.interfaceType == 3
            ? static_cast<ProgrammingInterface_PDI *>(m_backEnd.get())->updi()
            : updi()->updi();
    // The entry's traffic is dropped so that the transfer checked below is the one made by the
    // row's call.
    m_avr->clearTransfers();
    QCOMPARE(call(*access), status);
    const auto transfers = m_avr->transfers();
    // Calls that only queue must not send by themselves: however many instructions a row has, they
    // arrive together in a single transfer.
    QCOMPARE(transfers.size(), 1);
    QCOMPARE(unitText(transfers.first()), units);
}

void TestAvrProgrammingSim::refusedAcknowledgeFailsTheStore()
{
    QVERIFY(start("attinysim-u1.json"));
    m_avr->withUpdi([](SimAvrUpdiFront &f) { f.decoder().failAcknowledge(2); });
    QCOMPARE(updi()->updi()->storeDirect(0x3F00, QByteArray(1, 0x12), 4, 0, true), 1);
    // The same store succeeds the second time, so the failed one leaves no unread bytes or queued
    // units behind that would upset the next.
    QCOMPARE(updi()->updi()->storeDirect(0x3F00, QByteArray(1, 0x12), 4, 0, true), 0);
}

void TestAvrProgrammingSim::systemInformationComesRaw()
{
    QVERIFY(start("attinysim-u1.json"));
    QByteArray information;
    // With the first argument true the array is not a key to send but takes the answer, so it is
    // passed by reference and starts out empty.
    QCOMPARE(updi()->updi()->key(true, information, true), 0);
    QCOMPARE(information.size(), 128);
    QCOMPARE(information.at(0), 'S');
    QCOMPARE(information.at(4), 'I');
}

void TestAvrProgrammingSim::highVoltageEntry_data()
{
    QTest::addColumn<int>("programmingType");
    QTest::addColumn<int>("status");
    QTest::newRow("regular") << 0 << 1;
    QTest::newRow("12 V") << 1 << 0;
}

// A part whose UPDI pin a fuse has made a general I/O answers only after the 12 V entry.
void TestAvrProgrammingSim::highVoltageEntry()
{
    QFETCH(int, programmingType);
    QFETCH(int, status);
    // The start leaves out its usual entry, because that would use type 0 and the rows need to
    // choose the type. The tweak disables the pin before the part is brought up.
    QVERIFY(start("attinysim-u1.json", 0, false,
                  [](SimAvrPartDescription &part) { part.updiPinDisabled = true; }));
    // The entry returns 0 in both rows, even when the part does not answer, so its status alone
    // does not prove contact. The signature read is the first step that shows the difference.
    QCOMPARE(m_backEnd->enterProgrammingMode(6, programmingType), 0);
    QCOMPARE(m_avr->entries(), QList<quint32>{quint32(programmingType)});
    MemoryBuffer signature = section(DEVICE_ID);
    QCOMPARE(m_backEnd->readSignature(&signature), status);
}

void TestAvrProgrammingSim::pdiResetThatNeverShows()
{
    QVERIFY(start("atxmegasim-p.json"));
    // A reset that works comes first, so the failure below can only come from the hidden reset
    // state.
    QCOMPARE(m_backEnd->resetTarget(), 0);
    m_avr->withPdi([](SimAvrPdiFront &f) { f.setHideReset(true); });
    // The result is a set of bits and may carry others too, so only the bits of kResetFailed are
    // compared.
    QCOMPARE(m_backEnd->resetTarget() & ProgrammingInterface_PDI::kResetFailed,
             ProgrammingInterface_PDI::kResetFailed);
}

void TestAvrProgrammingSim::exitClosesThePortWhenTheResetThrows_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("UPDI type 1") << "attinysim-u1.json";
    QTest::newRow("UPDI type 2") << "avrsim-u2.json";
    QTest::newRow("PDI") << "atxmegasim-p.json";
}

// The exit fails, and the probe's port is closed all the same.
void TestAvrProgrammingSim::exitClosesThePortWhenTheResetThrows()
{
    QFETCH(QString, file);
    // Set ahead of start(), which picks the throwing class by it. The entry succeeds all the same;
    // the throw comes only when the exit resets the part.
    m_resetThrows = true;
    QVERIFY(start(file));
    // The port has to be open at this point, or its absence after the exit would prove nothing.
    QVERIFY(connectedPorts().contains(m_avr->port()));
    // The exception is turned into the status 1 and does not reach the caller, who would otherwise
    // have to handle both ways of failing.
    QCOMPARE(m_backEnd->exitProgrammingMode(), 1);
    QVERIFY(!connectedPorts().contains(m_avr->port()));
}

void TestAvrProgrammingSim::chipOperations_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("UPDI type 1") << "attinysim-u1.json";
    QTest::newRow("UPDI type 2") << "avrsim-u2.json";
    QTest::newRow("PDI") << "atxmegasim-p.json";
}

// Write flash, EEPROM and fuses; verify; read back equal to the part (the device ID from its
// signature); not blank; erase; blank.
void TestAvrProgrammingSim::chipOperations()
{
    QFETCH(QString, file);
    QVERIFY(start(file));
    // The selection is read from a path in the temporary directory, so settings stored elsewhere
    // on the machine have no part in the result.
    TargetMemorySelection selection(nullptr, m_packs.filePath("selection.ini"));
    AvrChipOperations chip(&selection, &m_progress, m_parameters.interfaceType);
    chip.setProgrammingInterface(m_backEnd.get());
    QList<int> percents;
    chip.setProgressSignal([&](int percent) { percents << percent; });

    MemoryManager image(m_backEnd->getDescriptor());
    image.getBuffer(CODE)->setData(pattern(700, 3));
    image.getBuffer(DATA)->setData(pattern(40, 4));
    // The fuse behind the mask's 0xFF is not written: the image holds what the part has there.
    const QByteArray mask = m_backEnd->getDescriptor()->getConfigMaskUnused();
    // Verification compares the whole CONFIG buffer, so an image with a pattern byte at the masked
    // position would differ from the part although each write had worked.
    QByteArray fuses = pattern(mask.size(), 5);
    for (int i = 0; i < mask.size(); ++i)
        if (quint8(mask.at(i)) == 0xFF)
            fuses[i] = 0;
    image.getBuffer(CONFIG)->setData(fuses);
    QCOMPARE(m_backEnd->eraseChip(), 0);
    QCOMPARE(chip.writeChip(&image, 0), 0);
    QCOMPARE(percents.last(), 100);

    // The flag starts with the opposite of the expected value, so a call that returned 0 without
    // setting it would be noticed. The blank flag below is handled the same way.
    bool equal = false;
    QCOMPARE(chip.verifyChip(&image, &equal), 0);
    QVERIFY(equal);
    m_avr->withChip([](SimAvrChip &c) {
        // Position 39 is the last of the 40 EEPROM bytes in the image, so the verification has to
        // compare right to the end to find it. This relies on the pattern not being 0 there.
        c.memory(SimAvrChip::Memory::Eeprom).fill(39, QByteArray(1, 0x00));
    });
    // A difference is reported through the flag alone; the status stays 0, which is kept for
    // whether the part could be read.
    QCOMPARE(chip.verifyChip(&image, &equal), 0);
    QVERIFY(!equal);

    MemoryManager readBack(m_backEnd->getDescriptor());
    QCOMPARE(chip.readChip(&readBack), 0);
    // The sizes come from the simulated part's own description, so the buffers that were read back
    // must cover each memory in full and not just the programmed bytes.
    const SimAvrPartDescription part = m_avr->withChip([](SimAvrChip &c) { return c.part(); });
    QCOMPARE(readBack.getBuffer(CODE)->getData(),
             simMemory(SimAvrChip::Memory::Flash, 0, part.flashSize));
    QCOMPARE(readBack.getBuffer(DATA)->getData(),
             simMemory(SimAvrChip::Memory::Eeprom, 0, part.eepromSize));
    QCOMPARE(readBack.getBuffer(CONFIG)->getData(), fuses);
    QCOMPARE(readBack.getBuffer(DEVICE_ID)->getData(), part.signature);

    bool blank = true;
    QCOMPARE(chip.checkChipBlank(&blank), 0);
    QVERIFY(!blank);
    // The blank check gives both answers on the same part: false while the image is in it and true
    // after this erase.
    QCOMPARE(m_backEnd->eraseChip(), 0);
    QCOMPARE(chip.checkChipBlank(&blank), 0);
    QVERIFY(blank);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output has to be
// included after the class, because a Q_OBJECT class defined in a source file is not visible to a
// separately compiled moc file.
QTEST_GUILESS_MAIN(TestAvrProgrammingSim)
#include "tst_avrprogrammingsim.moc"

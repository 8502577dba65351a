// The server program with a simulated PIC18 and a simulated dsPIC behind the simulated probe,
// driven by raw remote-protocol packets over the socket (gdb has no such architecture): program
// memory read through the map's flash region, a RAM write that leaves flash alone, flash
// loading, a hardware breakpoint, continue, step, the registers and detach. Flash loading and
// flash writes of the families whose debug connection writes flash itself (the PIC24 and dsPIC
// debug executives, AVR over debugWIRE and JTAG), what the server says when a fresh AVR part
// cannot be debugged, and that programming it as the server says makes it debuggable. The
// register set of each PIC family against its target description, each register of the PIC,
// PIC32 and AVR families against what the part itself holds, register writes, and a step that
// cannot end (the RISC-V and ARM parts on erased flash or an illegal instruction) answered in
// order.

#include "controlclient.h"
#include "controltestimage.h"
#include "gdbclient.h"
#include "gdbfamilyparts.h"
#include "rsp/hexconversions.h"
#include "simriscvadaptercommands.h"
#include "simriscvpartdescription.h"
#include "simstm32server.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int kReplyMs = 20000;
// vFlashDone writes the gathered block page by page through the debug unit, which takes long
// over JTAG under the sanitizers on a loaded machine.
constexpr int kFlashDoneMs = 180000;

QByteArray frame(const QByteArray &data)
{
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    return '$' + data + '#' + QByteArray::number(sum % 256, 16).rightJustified(2, '0');
}

// The binary form of vFlashWrite data: '#', '$', '}' and '*' escaped.
QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        if (c == '#' || c == '$' || c == '}' || c == '*')
            out.append('}').append(char(c ^ 0x20));
        else
            out.append(c);
    }
    return out;
}

// The commands the probe received for the target after the last supply reading (a control
// packet of the power group): its adapter commands, the interface lock left out, which only
// the probe takes. -1 when the supply was never read.
int targetCommandsAfterTheSupplyReading(const QList<SimPacketLogEntry> &entries)
{
    constexpr quint8 kControlLead = 0xA0;
    constexpr quint8 kQueueLead = 0xA1;
    constexpr quint8 kPowerGroup = 5;
    constexpr quint8 kInterfaceLock = 0x19;
    int count = -1;
    for (const SimPacketLogEntry &entry : entries) {
        if (entry.direction != SimDirection::In || entry.link == SimLinkKind::Udp
            || entry.bytes.isEmpty())
            continue;
        const quint8 lead = quint8(entry.bytes.at(0));
        if (lead == kControlLead) {
            if (entry.bytes.size() > 1 && quint8(entry.bytes.at(1)) == kPowerGroup)
                count = 0;
            continue;
        }
        const QByteArray command = lead == kQueueLead ? entry.bytes.mid(1) : entry.bytes;
        if (count >= 0 && !command.isEmpty() && quint8(command.at(0)) != kInterfaceLock)
            ++count;
    }
    return count;
}

} // namespace

class TestGdbFamiliesServer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void debugsThePartThroughRawPackets_data();
    void debugsThePartThroughRawPackets();
    void flashRequestsLeaveTheImageInFlash_data();
    void flashRequestsLeaveTheImageInFlash();
    void monitorResetStopsThePartAtItsResetAddress_data();
    void monitorResetStopsThePartAtItsResetAddress();
    void memoryReadsShowNoSoftwareBreakpoint_data();
    void memoryReadsShowNoSoftwareBreakpoint();
    void freshPartTellsWhyItCannotBeDebugged_data();
    void freshPartTellsWhyItCannotBeDebugged();
    void programmingAsTheRefusalSaysMakesThePartDebuggable_data();
    void programmingAsTheRefusalSaysMakesThePartDebuggable();
    void partRefusedForItsSupplyIsLeftAlone_data();
    void partRefusedForItsSupplyIsLeftAlone();
    void registerSetGivesWhatThePartHas_data();
    void registerSetGivesWhatThePartHas();
    void eachRegisterShowsThePartsOwnValue_data();
    void eachRegisterShowsThePartsOwnValue();
    void registerWritesReachThePart_data();
    void registerWritesReachThePart();
    void wholeSetWriteReachesThePart_data();
    void wholeSetWriteReachesThePart();
    void registerWriteShowsInMemoryReads_data();
    void registerWriteShowsInMemoryReads();
    void memoryWriteOverRegistersWritesOrSaysWhy_data();
    void memoryWriteOverRegistersWritesOrSaysWhy();
    void stepThatCannotEndIsAnsweredInOrder_data();
    void stepThatCannotEndIsAnsweredInOrder();

private:
    // Sends one packet and answers the payload of the reply packet ("" when none came in
    // `waitMs`).
    QByteArray request(const QByteArray &payload, int waitMs = kReplyMs);
    // The payload of the next reply packet, acknowledged ("" when none came in `waitMs`).
    QByteArray nextReply(int waitMs = kReplyMs);
    // The server on a fresh part of `family` (with what debugging needs when `debuggable`) and
    // a client connected to its debug port.
    std::unique_ptr<GdbFamilyParts::Part> startServer(const QString &family, bool debuggable);
    // The same with debugging enabled, the client past qSupported and the part stopped ("?").
    std::unique_ptr<GdbFamilyParts::Part> startStopped(const QString &family);
    // The server on the simulated RISC-V part (flash erased, as after an erase) or the
    // STM32-like ARM part, and a client connected to its debug port.
    bool startServerOn(const QString &architecture);
    // What the server wrote on stderr, read until it holds `text` or the wait ends.
    QString errorOutputHolding(const QString &text);
    struct Described
    {
        int number;
        QString name;
        int digits;
    };
    // The registers target.xml lists, in g order.
    QList<Described> describedRegisterNames();
    // Those, or on AVR (whose description lists none) gdb's AVR layout.
    QList<Described> offeredRegisters(const QString &family);
    // The same as GDB number and hex digits.
    QList<QPair<int, int>> describedRegisters();
    // The bytes that arrived and were not taken as a reply, after a short wait.
    QByteArray unclaimedBytes();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimStm32Server> m_run;

    std::unique_ptr<QTcpSocket> m_client;
    QByteArray m_pending;
};

void TestGdbFamiliesServer::cleanup()
{
    if (m_client)
        m_client->disconnectFromHost();
    m_client.reset();
    m_run.reset();
    m_dir.reset();
    m_pending.clear();
}

std::unique_ptr<GdbFamilyParts::Part> TestGdbFamiliesServer::startServer(const QString &family,
                                                                         bool debuggable)
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_run = std::make_unique<SimStm32Server>();
    QString error;
    if (!m_dir->isValid()
        || !m_run->setUpProbe(m_dir->path(), "127.0.0.44", GdbFamilyParts::mcuOf(family), &error)
        || !GdbFamilyParts::writePacks(m_run->path("packs"), &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<GdbFamilyParts::Part> part
            = GdbFamilyParts::install(family, m_run->probe().core(), m_run->path("packs"), &error);
    if (!part) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    if (debuggable)
        part->enableDebugging();
    if (!m_run->start(m_run->writeConfiguration("with-probe.ini", true)))
        return nullptr;
    m_client = std::make_unique<QTcpSocket>();
    m_client->connectToHost(QHostAddress::LocalHost, m_run->port("Debug port:"));
    if (!m_client->waitForConnected(kReplyMs))
        return nullptr;
    return part;
}

std::unique_ptr<GdbFamilyParts::Part> TestGdbFamiliesServer::startStopped(const QString &family)
{
    std::unique_ptr<GdbFamilyParts::Part> part = startServer(family, true);
    if (!part || !request("qSupported").contains("PacketSize=") || request("?") != "S05")
        return nullptr;
    return part;
}

QString TestGdbFamiliesServer::errorOutputHolding(const QString &text)
{
    QProcess &server = m_run->process();
    server.setReadChannel(QProcess::StandardError);
    QString seen = QString::fromUtf8(server.readAllStandardError());
    QElapsedTimer waited;
    waited.start();
    while (!seen.contains(text) && waited.elapsed() < kReplyMs) {
        server.waitForReadyRead(100);
        seen += QString::fromUtf8(server.readAllStandardError());
    }
    return seen;
}

QByteArray TestGdbFamiliesServer::request(const QByteArray &payload, int waitMs)
{
    m_client->write(frame(payload));
    return nextReply(waitMs);
}

QByteArray TestGdbFamiliesServer::nextReply(int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs) {
        const int start = int(m_pending.indexOf('$'));
        const int end = start < 0 ? -1 : int(m_pending.indexOf('#', start));
        if (end >= 0 && m_pending.size() >= end + 3) {
            const QByteArray reply = m_pending.mid(start + 1, end - start - 1);
            m_pending.remove(0, end + 3);
            m_client->write("+");
            return reply;
        }
        if (m_client->bytesAvailable() == 0)
            m_client->waitForReadyRead(100);
        m_pending += m_client->readAll();
    }
    return {};
}

void TestGdbFamiliesServer::debugsThePartThroughRawPackets_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QByteArray>("flashWord");  // m of a word in the flash region
    QTest::addColumn<uint>("programAddress");   // the same word in program memory
    QTest::addColumn<QByteArray>("ramByte");    // M of a data-memory byte
    QTest::addColumn<QByteArray>("loadAddress"); // vFlashErase and vFlashWrite
    QTest::addColumn<uint>("loadProgramAddress");
    QTest::addColumn<QByteArray>("breakpoint"); // Z1 in the part's loop
    QTest::addColumn<QByteArray>("pc");          // the g reply's first register there
    QTest::newRow("PIC18") << "PIC18" << QByteArray("10000100") << 0x100u << QByteArray("100")
                           << QByteArray("10000200") << 0x200u << QByteArray("10000120")
                           << QByteArray("200100");
    QTest::newRow("dsPIC") << "dsPIC" << QByteArray("10000200") << 0x100u << QByteArray("100")
                           << QByteArray("10000300") << 0x180u << QByteArray("10000240")
                           << QByteArray("200100");
}

void TestGdbFamiliesServer::debugsThePartThroughRawPackets()
{
    QFETCH(QString, family);
    QFETCH(QByteArray, flashWord);
    QFETCH(uint, programAddress);
    QFETCH(QByteArray, ramByte);
    QFETCH(QByteArray, loadAddress);
    QFETCH(uint, loadProgramAddress);
    QFETCH(QByteArray, breakpoint);
    QFETCH(QByteArray, pc);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mcu = GdbFamilyParts::mcuOf(family);
    SimStm32Server run;
    QString error;
    QVERIFY2(run.setUpProbe(dir.path(), "127.0.0.42", mcu, &error), qPrintable(error));
    QVERIFY2(GdbFamilyParts::writePacks(run.path("packs"), &error), qPrintable(error));
    std::unique_ptr<GdbFamilyParts::Part> part
            = GdbFamilyParts::install(family, run.probe().core(), run.path("packs"), &error);
    QVERIFY2(part, qPrintable(error));
    QVERIFY(run.start(run.writeConfiguration("with-probe.ini", true)));
    m_client = std::make_unique<QTcpSocket>();
    m_client->connectToHost(QHostAddress::LocalHost, run.port("Debug port:"));
    QVERIFY(m_client->waitForConnected(kReplyMs));

    QVERIFY(request("qSupported").contains("PacketSize="));
    part->clearRecords();
    QCOMPARE(request("m" + flashWord + ",4"), part->programBytes(programAddress, 4).toHex());

    const QByteArray program = part->programBytes(0, 0x400);
    QCOMPARE(request("M" + ramByte + ",1:5a"), QByteArray("OK"));
    QCOMPARE(request("m" + ramByte + ",1"), QByteArray("5a"));
    QCOMPARE(part->flashChanges(), QStringList());
    QCOMPARE(part->programBytes(0, 0x400), program);

    QByteArray stored = GdbFamilyParts::pattern(0x40, 9);
    if (family == QLatin1String("dsPIC")) {
        for (int i = 3; i < stored.size(); i += 4)
            stored[i] = 0; // the unused high byte of each instruction
    }
    QCOMPARE(request("vFlashErase:" + loadAddress + ",100"), QByteArray("OK"));
    QCOMPARE(request("vFlashWrite:" + loadAddress + ":" + escaped(stored)), QByteArray("OK"));
    QCOMPARE(request("vFlashDone"), QByteArray("OK"));
    QCOMPARE(part->programBytes(loadProgramAddress, stored.size()), stored);

    QCOMPARE(request("Z1," + breakpoint + ",2"), QByteArray("OK"));
    QCOMPARE(request("c"), QByteArray("S05"));
    const QByteArray atBreakpoint = request("g");
    QVERIFY2(atBreakpoint.startsWith(pc), atBreakpoint.constData());
    QCOMPARE(request("z1," + breakpoint + ",2"), QByteArray("OK"));
    QCOMPARE(request("s"), QByteArray("S05"));
    const QByteArray afterStep = request("g");
    QVERIFY2(!afterStep.startsWith(pc), afterStep.constData());
    QCOMPARE(request("D"), QByteArray("OK"));
    m_client->disconnectFromHost();
    m_client.reset();
}

void TestGdbFamiliesServer::flashRequestsLeaveTheImageInFlash_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QByteArray>("loadAddress"); // vFlashErase and vFlashWrite, gdb's
    QTest::addColumn<uint>("loadProgramAddress"); // the same in program memory
    QTest::addColumn<QByteArray>("wordAddress"); // M of one word into flash
    QTest::addColumn<uint>("wordProgramAddress");
    QTest::addColumn<uint>("bytesPerAddress");
    QTest::addColumn<QByteArray>("erasedWord"); // as the image holds an erased word
    QTest::addColumn<QByteArray>("flashEnd");   // gdb's address just past the flash
    // One block of the map's flash, erased and written at the start of flash, as gdb's load
    // does; the AVR word lies across a page boundary from an odd address.
    QTest::newRow("PIC24") << "PIC24" << QByteArray("10000000") << 0x0u
                           << QByteArray("10000600") << 0x300u << 2u
                           << QByteArray("\xFF\xFF\xFF\x00", 4) << QByteArray("10001000");
    QTest::newRow("dsPIC") << "dsPIC" << QByteArray("10000000") << 0x0u
                           << QByteArray("10000600") << 0x300u << 2u
                           << QByteArray("\xFF\xFF\xFF\x00", 4) << QByteArray("10001000");
    QTest::newRow("AVR debugWIRE") << "AVR debugWIRE" << QByteArray("0") << 0x0u
                                   << QByteArray("17d") << 0x17Du << 1u << QByteArray("\xFF")
                                   << QByteArray("8000");
    QTest::newRow("AVR JTAG") << "AVR JTAG" << QByteArray("0") << 0x0u << QByteArray("17d")
                              << 0x17Du << 1u << QByteArray("\xFF") << QByteArray("8000");
}

// A word written into flash with M, then gdb's load (erase a block, write into it, done): the
// flash around the word keeps its content, the part's flash holds the image, and the rest of
// the erased block is erased. An erase past the flash is refused, and the server says why.
void TestGdbFamiliesServer::flashRequestsLeaveTheImageInFlash()
{
    QFETCH(QString, family);
    QFETCH(QByteArray, loadAddress);
    QFETCH(uint, loadProgramAddress);
    QFETCH(QByteArray, wordAddress);
    QFETCH(uint, wordProgramAddress);
    QFETCH(uint, bytesPerAddress);
    QFETCH(QByteArray, erasedWord);
    QFETCH(QByteArray, flashEnd);
    constexpr int kBlock = 0x400;
    std::unique_ptr<GdbFamilyParts::Part> part = startServer(family, true);
    QVERIFY(part);
    QVERIFY(request("qSupported").contains("PacketSize="));

    const uint32_t aroundStart = wordProgramAddress - 0x10 / bytesPerAddress;
    const QByteArray around = part->programBytes(aroundStart, 0x24);
    QVERIFY(around != QByteArray(0x24, char(0xFF)));
    const QByteArray word = QByteArray::fromHex("5a6b7c00");
    QCOMPARE(request("M" + wordAddress + ",4:" + word.toHex(), kFlashDoneMs), QByteArray("OK"));
    QByteArray changed = around;
    changed.replace(0x10, 4, word);
    QCOMPARE(part->programBytes(aroundStart, 0x24), changed);
    QCOMPARE(request("m" + wordAddress + ",4"), word.toHex());

    // The image's bytes are 0 where an instruction word's unused high byte lies.
    QByteArray erased;
    for (int i = 0; i < kBlock; ++i)
        erased.append(erasedWord.at(i % erasedWord.size()));
    QByteArray image = GdbFamilyParts::pattern(0x80, 5);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(image.at(i) & erased.at(i));
    QCOMPARE(request("vFlashErase:" + loadAddress + ",400"), QByteArray("OK"));
    QCOMPARE(request("vFlashWrite:" + loadAddress + ":" + escaped(image)), QByteArray("OK"));
    QCOMPARE(request("vFlashDone", kFlashDoneMs), QByteArray("OK"));
    QByteArray expected = erased;
    expected.replace(0, image.size(), image);
    QCOMPARE(part->programBytes(loadProgramAddress, kBlock), expected);

    // A request the server refuses is explained on stderr.
    QCOMPARE(request("vFlashErase:" + flashEnd + ",400"), QByteArray("E01"));
    const QString start = QString::fromLatin1(flashEnd).rightJustified(8, QLatin1Char('0'));
    const QString reason = QStringLiteral("vFlashErase at 0x%1, 1024 bytes failed: the range is "
                                          "not inside the part's flash")
                                   .arg(start);
    QVERIFY2(errorOutputHolding(reason).contains(reason), qPrintable(reason));
}

void TestGdbFamiliesServer::monitorResetStopsThePartAtItsResetAddress_data()
{
    QTest::addColumn<QString>("family");
    QTest::newRow("PIC18") << "PIC18";
    QTest::newRow("PIC24") << "PIC24";
    QTest::newRow("dsPIC") << "dsPIC";
}

// "monitor reset" after two steps: p and g answer the pc at the part's reset address (0x100 on
// these simulated parts), and the next step goes on from it.
void TestGdbFamiliesServer::monitorResetStopsThePartAtItsResetAddress()
{
    QFETCH(QString, family);
    std::unique_ptr<GdbFamilyParts::Part> part = startServer(family, true);
    QVERIFY(part);
    QVERIFY(request("qSupported").contains("PacketSize="));
    QCOMPARE(request("s"), QByteArray("S05"));
    QCOMPARE(request("s"), QByteArray("S05"));
    QCOMPARE(request("p0"), QByteArray("040100"));
    QVERIFY(request("g").startsWith("040100"));
    QVERIFY(QByteArray::fromHex(request("qRcmd," + QByteArray("reset").toHex()))
                    .startsWith("The target was reset and halted.\n"));
    QCOMPARE(request("?"), QByteArray("S05"));
    QCOMPARE(request("p0"), QByteArray("000100"));
    const QByteArray registers = request("g");
    QVERIFY2(registers.startsWith("000100"), registers.constData());
    QCOMPARE(request("s"), QByteArray("S05"));
    QCOMPARE(request("p0"), QByteArray("020100"));
    QVERIFY(request("g").startsWith("020100"));
    QCOMPARE(request("D"), QByteArray("OK"));
}

void TestGdbFamiliesServer::memoryReadsShowNoSoftwareBreakpoint_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QByteArray>("address"); // gdb's address of three program words
    QTest::addColumn<uint>("programAddress"); // the same in program memory
    QTest::addColumn<uint>("stride");         // gdb's bytes from one word to the next
    QTest::newRow("AVR") << "AVR" << QByteArray("16") << 0x16u << 2u;
    QTest::newRow("AVR PDI") << "AVR PDI" << QByteArray("16") << 0x16u << 2u;
    QTest::newRow("AVR debugWIRE") << "AVR debugWIRE" << QByteArray("16") << 0x16u << 2u;
    QTest::newRow("AVR JTAG") << "AVR JTAG" << QByteArray("16") << 0x16u << 2u;
    QTest::newRow("PIC18") << "PIC18" << QByteArray("10000116") << 0x116u << 2u;
    // Two addresses an instruction, four bytes in gdb's view.
    QTest::newRow("PIC24") << "PIC24" << QByteArray("1000022c") << 0x116u << 4u;
    QTest::newRow("dsPIC") << "dsPIC" << QByteArray("1000022c") << 0x116u << 4u;
}

// Software breakpoints on three words, read while they are set, after a step wrote them into
// flash, after they are removed and after the next step: every read answers the program's own
// bytes, as does the part's flash once the client has gone.
void TestGdbFamiliesServer::memoryReadsShowNoSoftwareBreakpoint()
{
    QFETCH(QString, family);
    QFETCH(QByteArray, address);
    QFETCH(uint, programAddress);
    QFETCH(uint, stride);
    std::unique_ptr<GdbFamilyParts::Part> part = startServer(family, true);
    QVERIFY(part);
    QVERIFY(request("qSupported").contains("PacketSize="));
    const int length = int(3 * stride);
    const QByteArray program = part->programBytes(programAddress, length);
    const QByteArray read = "m" + address + "," + QByteArray::number(length, 16);
    QCOMPARE(request(read), program.toHex());
    const uint32_t first = address.toUInt(nullptr, 16);
    QList<QByteArray> words;
    for (uint32_t word = first; word < first + uint32_t(length); word += stride)
        words << QByteArray::number(word, 16) + ",2";
    for (const QByteArray &word : std::as_const(words))
        QCOMPARE(request("Z0," + word), QByteArray("OK"));
    QCOMPARE(request(read), program.toHex());
    QCOMPARE(request("s"), QByteArray("S05"));
    QCOMPARE(request(read), program.toHex());
    for (const QByteArray &word : std::as_const(words))
        QCOMPARE(request("z0," + word), QByteArray("OK"));
    QCOMPARE(request(read), program.toHex());
    QCOMPARE(request("s"), QByteArray("S05"));
    QCOMPARE(request(read), program.toHex());
    QCOMPARE(request("D"), QByteArray("OK"));
    m_client->disconnectFromHost();
    m_client.reset();
    QVERIFY(QTest::qWaitFor([this] { return m_run->probe().connectionCount() == 0; }, kReplyMs));
    QCOMPARE(part->programBytes(programAddress, length), program);
}

void TestGdbFamiliesServer::freshPartTellsWhyItCannotBeDebugged_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("fuse");
    QTest::newRow("debugWIRE") << "AVR debugWIRE" << "DWEN";
    QTest::newRow("JTAG") << "AVR JTAG" << "OCDEN";
}

// A part whose debug fuse is not programmed, as the part files ship it: the server says that the
// connection failed, which fuse is missing and how it gets programmed; gdb's requests are each
// answered at once, none with a stop, and the connect's first reply tells gdb the way.
void TestGdbFamiliesServer::freshPartTellsWhyItCannotBeDebugged()
{
    QFETCH(QString, family);
    QFETCH(QString, fuse);
    QVERIFY(startServer(family, false));
    const QByteArray supported = request("qSupported");
    QVERIFY2(supported.startsWith("E.GDB session for " + GdbFamilyParts::mcuOf(family).toLatin1()
                                  + ": connecting to the target failed"),
             supported.constData());
    QVERIFY2(supported.contains("a \"programming\" request with \"debugEnable\": true"),
             supported.constData());
    QCOMPARE(request("?"), QByteArray("W00"));
    QCOMPARE(request("g"), QByteArray("E01"));
    QCOMPARE(request("m0,4"), QByteArray("E01"));
    QCOMPARE(request("c"), supported);
    QCOMPARE(request("s"), supported);
    QCOMPARE(request("Z1,7c,2"), "E.01." + supported.mid(2));
    QCOMPARE(request("vFlashErase:0,400"), supported);
    QCOMPARE(request("vFlashWrite:0:" + escaped(GdbFamilyParts::pattern(0x10, 3))), supported);
    QCOMPARE(request("vFlashDone"), supported);
    QCOMPARE(request("D"), QByteArray("OK"));
    const QString said = errorOutputHolding(QStringLiteral("debugEnable"));
    QVERIFY2(said.contains(QStringLiteral("connecting to the target failed")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("its %1 fuse").arg(fuse)), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("\"debugEnable\" in a programming request")),
             qPrintable(said));
}

void TestGdbFamiliesServer::programmingAsTheRefusalSaysMakesThePartDebuggable_data()
{
    QTest::addColumn<QString>("family");
    QTest::newRow("debugWIRE") << "AVR debugWIRE";
    QTest::newRow("JTAG") << "AVR JTAG";
}

// gdb's connect refused for the debug fuse, then the way the refusal names: the control port's
// programming with debugging enabled answers success, as on a part gdb never tried, the image
// is in flash, and gdb's next connect reaches the part.
void TestGdbFamiliesServer::programmingAsTheRefusalSaysMakesThePartDebuggable()
{
    QFETCH(QString, family);
    const std::unique_ptr<GdbFamilyParts::Part> part = startServer(family, false);
    QVERIFY(part);
    const QByteArray refused = request("qSupported");
    QVERIFY2(refused.contains("connecting to the target failed"), refused.constData());
    QCOMPARE(request("D"), QByteArray("OK"));
    m_client->disconnectFromHost();
    m_client.reset();
    QVERIFY(QTest::qWaitFor([this] { return m_run->probe().connectionCount() == 0; }, kReplyMs));

    std::unique_ptr<QTcpSocket> socket = GdbClient::connectTo(m_run->port("Control port:"));
    QVERIFY(socket);
    ControlClient control(std::move(socket));
    const QByteArray image = GdbFamilyParts::pattern(0x40, 9);
    control.send("programming",
                 {{"hex", QString::fromLatin1(ControlTestImage::hexRecord(0, image)
                                              + ControlTestImage::hexRecord(1, {}))},
                  {"debugEnable", true}});
    const QJsonObject programmed = control.operationReply(kFlashDoneMs);
    QVERIFY2(programmed.value("status").toInt(-1) == 0,
             QJsonDocument(programmed).toJson().constData());
    QCOMPARE(part->programBytes(0, int(image.size())), image);

    m_client = GdbClient::connectTo(m_run->port("Debug port:"));
    QVERIFY(m_client);
    QVERIFY(request("qSupported").contains("PacketSize="));
    QCOMPARE(request("?"), QByteArray("S05"));
}

void TestGdbFamiliesServer::partRefusedForItsSupplyIsLeftAlone_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<float>("volts");
    QTest::newRow("AVR PDI") << "AVR PDI" << 5.0f;
    QTest::newRow("AVR UPDI") << "AVR" << 6.0f;
}

// A supply outside the part's range (5 V of another part on the same probe): gdb is told why,
// every request is answered at once, the part receives nothing after the supply was read (the
// client's leaving included), and the server says why once, without a failed transfer.
void TestGdbFamiliesServer::partRefusedForItsSupplyIsLeftAlone()
{
    QFETCH(QString, family);
    QFETCH(float, volts);
    m_dir = std::make_unique<QTemporaryDir>();
    m_run = std::make_unique<SimStm32Server>();
    QString error;
    QVERIFY(m_dir->isValid());
    QVERIFY2(m_run->setUpProbe(m_dir->path(), "127.0.0.45", GdbFamilyParts::mcuOf(family), &error)
                     && GdbFamilyParts::writePacks(m_run->path("packs"), &error),
             qPrintable(error));
    std::unique_ptr<GdbFamilyParts::Part> part
            = GdbFamilyParts::install(family, m_run->probe().core(), m_run->path("packs"), &error);
    QVERIFY2(part, qPrintable(error));
    part->enableDebugging();
    m_run->probe().core().setExternalSupply(true, volts);
    QVERIFY(m_run->start(m_run->writeConfiguration("with-probe.ini", true)));
    m_client = std::make_unique<QTcpSocket>();
    m_client->connectToHost(QHostAddress::LocalHost, m_run->port("Debug port:"));
    QVERIFY(m_client->waitForConnected(kReplyMs));

    const QByteArray reason = "the target voltage " + QByteArray::number(volts, 'f', 2)
            + " V is outside the part's range of";
    const QByteArray supported = request("qSupported");
    QVERIFY2(supported.startsWith("E.GDB session for " + GdbFamilyParts::mcuOf(family).toLatin1()
                                  + ": connecting to the target failed (10: ")
                     && supported.contains(reason),
             supported.constData());
    QCOMPARE(request("?"), QByteArray("W00"));
    QCOMPARE(request("c"), supported);
    const QByteArray breakpoint = request("Z1,7c,2");
    QCOMPARE(request("D"), QByteArray("OK"));
    m_client->disconnectFromHost();
    m_client.reset();
    // The session is over once the probe's link has closed.
    QVERIFY(QTest::qWaitFor([this] { return m_run->probe().connectionCount() == 0; }, kReplyMs));
    QCOMPARE(targetCommandsAfterTheSupplyReading(m_run->probe().packetLog().entries()), 0);

    QProcess &server = m_run->process();
    server.terminate();
    QVERIFY(server.waitForFinished(kReplyMs));
    const QString said = QString::fromUtf8(server.readAllStandardError());
    QVERIFY2(!said.contains(QLatin1String("failed with status")), qPrintable(said));
    QVERIFY2(!said.contains(QLatin1String("Link back in step")), qPrintable(said));
    QCOMPARE(said.count(QString::fromLatin1(reason)), 1);
    // gdb shows a breakpoint error's text from behind the first full stop after "E.".
    QCOMPARE(breakpoint, "E.01." + supported.mid(2));
}

bool TestGdbFamiliesServer::startServerOn(const QString &architecture)
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_run = std::make_unique<SimStm32Server>();
    QString error;
    if (!m_dir->isValid())
        return false;
    if (architecture == QLatin1String("ARM")) {
        if (!m_run->setUp(m_dir->path(), "127.0.0.46", &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
    } else {
        const QString mcu = QStringLiteral("SIMRV32-64");
        SimRiscvPartDescription part;
        QFile pack(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/packs/%1.json").arg(mcu));
        if (!m_run->setUpProbe(m_dir->path(), "127.0.0.47", mcu, &error)
            || !pack.open(QIODevice::ReadOnly)
            || !TestPacks::writePack(m_run->path("packs/" + mcu + ".json"), pack.readAll())
            || !TestPacks::copyFile(
                    QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/flashalgo/simrv32_algo.bin"),
                    m_run->path("packs/simrv32_algo.bin"))
            || !SimRiscvPartDescription::fromFile(
                    QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/parts/simrv32.json"), part,
                    &error)
            || !SimRiscvAdapterCommands::install(m_run->probe().core(), part)) {
            qWarning("cannot place the RISC-V part: %s", qPrintable(error));
            return false;
        }
    }
    if (!m_run->start(m_run->writeConfiguration("with-probe.ini", true)))
        return false;
    m_client = std::make_unique<QTcpSocket>();
    m_client->connectToHost(QHostAddress::LocalHost, m_run->port("Debug port:"));
    return m_client->waitForConnected(kReplyMs);
}

QList<TestGdbFamiliesServer::Described> TestGdbFamiliesServer::describedRegisterNames()
{
    const QByteArray document = request("qXfer:features:read:target.xml:0,3fff");
    static const QRegularExpression reg(
            QStringLiteral("<reg name=\"([^\"]+)\" bitsize=\"(\\d+)\" regnum=\"(\\d+)\""));
    QList<Described> registers;
    for (const QRegularExpressionMatch &match : reg.globalMatch(QString::fromLatin1(document)))
        registers.append(
                {match.captured(3).toInt(), match.captured(1), match.captured(2).toInt() / 4});
    return registers;
}

QList<TestGdbFamiliesServer::Described>
TestGdbFamiliesServer::offeredRegisters(const QString &family)
{
    if (!family.startsWith(QLatin1String("AVR")))
        return describedRegisterNames();
    QList<Described> registers;
    for (int r = 0; r < 32; ++r)
        registers.append({r, QStringLiteral("r%1").arg(r), 2});
    registers.append({32, QStringLiteral("SREG"), 2});
    registers.append({33, QStringLiteral("SP"), 4});
    registers.append({34, QStringLiteral("PC"), 8});
    return registers;
}

QList<QPair<int, int>> TestGdbFamiliesServer::describedRegisters()
{
    QList<QPair<int, int>> registers;
    for (const Described &described : describedRegisterNames())
        registers.append({described.number, described.digits});
    return registers;
}

QByteArray TestGdbFamiliesServer::unclaimedBytes()
{
    m_client->waitForReadyRead(GdbClient::kSilenceMs);
    m_pending += m_client->readAll();
    return m_pending;
}

void TestGdbFamiliesServer::registerSetGivesWhatThePartHas_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QList<int>>("missing"); // registers the part's executive does not save
    // A PIC16 has no PCLATU, and its executive saves neither FSR0H, its stack pointer nor
    // PCLATH; this PIC18's saves no FSR0L, and the 16-bit ones' neither SPLIM nor TBLPAG.
    QTest::newRow("PIC16") << "PIC16" << QList<int>{4, 5, 6, 7};
    QTest::newRow("PIC18") << "PIC18" << QList<int>{3};
    QTest::newRow("PIC24") << "PIC24" << QList<int>{10, 11};
    QTest::newRow("dsPIC") << "dsPIC" << QList<int>{10, 11};
}

// Every register the target description lists is in g, at its place and width, and p answers
// the same bytes; one the part does not give is marked unavailable in g, and p says why. So
// before and after a step and a reset.
void TestGdbFamiliesServer::registerSetGivesWhatThePartHas()
{
    QFETCH(QString, family);
    QFETCH(QList<int>, missing);
    QVERIFY(startServer(family, true));
    QVERIFY(request("qSupported").contains("PacketSize="));
    const QList<QPair<int, int>> described = describedRegisters();
    QVERIFY(!described.isEmpty());
    int digits = 0;
    for (const auto &[number, width] : described)
        digits += width;

    // Each change with the start of its reply (a monitor command's console text decoded).
    const QList<QPair<QByteArray, QByteArray>> changes{
            {QByteArray(), QByteArray()},
            {"s", "S05"},
            {"qRcmd," + QByteArray("reset").toHex(), "The target was reset and halted.\n"}};
    for (const auto &[change, answer] : changes) {
        if (change.startsWith("qRcmd,"))
            QVERIFY(QByteArray::fromHex(request(change)).startsWith(answer));
        else if (!change.isEmpty())
            QCOMPARE(request(change), answer);
        const QByteArray all = request("g");
        QVERIFY2(all.size() == digits, all.constData());
        int offset = 0;
        for (const auto &[number, width] : described) {
            const QByteArray mine = all.mid(offset, width);
            offset += width;
            const QByteArray one = request("p" + QByteArray::number(number, 16));
            if (!missing.contains(number)) {
                QVERIFY2(!mine.contains('x'), all.constData());
                QCOMPARE(one, mine);
                continue;
            }
            QCOMPARE(mine, QByteArray(width, 'x'));
            QVERIFY2(one.startsWith("E.the target's register ")
                             && one.contains("the part's register description lists no register "),
                     one.constData());
        }
    }
    QCOMPARE(request("D"), QByteArray("OK"));
    // The server says once which registers gdb sees unavailable, and why.
    if (missing.isEmpty())
        return;
    const QString last = QStringLiteral("(number %1) is unavailable").arg(missing.constLast());
    const QString said = errorOutputHolding(last);
    for (int number : std::as_const(missing))
        QCOMPARE(said.count(QStringLiteral("(number %1) is unavailable: the target's register")
                                    .arg(number)),
                 1);
}

using RegisterMasks = QMap<QString, uint>;

void TestGdbFamiliesServer::eachRegisterShowsThePartsOwnValue_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("missing"); // names the part's register description lacks
    QTest::addColumn<RegisterMasks>("masks"); // the bits gdb is shown, where not all
    const RegisterMasks pic8{{"PC", 0x1FFFFF}, {"PCLATU", 0x1F}};
    const RegisterMasks pic16{{"SR", 0xFF}};
    QTest::newRow("PIC16") << "PIC16" << QStringList{"FSR0H", "SP", "PCLATH", "PCLATU"} << pic8;
    QTest::newRow("PIC18") << "PIC18" << QStringList{"FSR0L"} << pic8;
    QTest::newRow("PIC24") << "PIC24" << QStringList{"SPLIM", "TBLPAG"} << pic16;
    QTest::newRow("dsPIC") << "dsPIC" << QStringList{"SPLIM", "TBLPAG"} << pic16;
    QTest::newRow("PIC32") << "PIC32" << QStringList{} << RegisterMasks{};
    QTest::newRow("AVR") << "AVR" << QStringList{} << RegisterMasks{};
    QTest::newRow("AVR PDI") << "AVR PDI" << QStringList{} << RegisterMasks{};
    // The debugWIRE and JTAG debug units read registers by running instructions on the halted
    // core, which leaves the core's own registers and PC holding other values meanwhile; they
    // share the map of the two rows above.
}

// Each register gdb is offered shows the value the part itself holds for that name, in p and at
// its place in g (number order; PIC32's floating-point registers are not in g); one the part's
// description does not list is unavailable, and p says so.
void TestGdbFamiliesServer::eachRegisterShowsThePartsOwnValue()
{
    QFETCH(QString, family);
    QFETCH(QStringList, missing);
    QFETCH(RegisterMasks, masks);
    std::unique_ptr<GdbFamilyParts::Part> part = startStopped(family);
    QVERIFY(part);
    part->seedRegisters();
    // Nothing the debugger read before the seed stands after a step.
    QCOMPARE(request("s"), QByteArray("S05"));

    QList<Described> described = offeredRegisters(family);
    QVERIFY(!described.isEmpty());
    std::sort(described.begin(), described.end(),
              [](const Described &a, const Described &b) { return a.number < b.number; });
    const QByteArray all = request("g");
    int offset = 0;
    int compared = 0;
    for (const Described &reg : described) {
        const bool inG = offset < all.size();
        const QByteArray mine = all.mid(offset, reg.digits);
        offset += inG ? reg.digits : 0;
        const QByteArray one = request("p" + QByteArray::number(reg.number, 16));
        if (missing.contains(reg.name)) {
            QCOMPARE(mine, QByteArray(reg.digits, 'x'));
            QVERIFY2(one.startsWith("E.")
                             && one.contains("the part's register description lists no register "
                                             + reg.name.toLatin1()),
                     one.constData());
            continue;
        }
        QVERIFY2(!inG || one == mine, qPrintable(reg.name + ": " + one + " in g " + mine));
        const std::optional<quint32> held = part->registerValue(reg.name);
        if (!held)
            continue;
        const quint32 mask = masks.value(reg.name, 0xFFFFFFFF);
        QVERIFY2(one == toHexLittleEndian(*held & mask, reg.digits),
                 qPrintable(QStringLiteral("%1: %2, the part holds %3")
                                    .arg(reg.name, QString::fromLatin1(one))
                                    .arg(*held, 0, 16)));
        ++compared;
    }
    QVERIFY(compared > 0);
    QCOMPARE(offset, all.size());
    QCOMPARE(request("D"), QByteArray("OK"));
}

void TestGdbFamiliesServer::registerWritesReachThePart_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("reply"); // "OK", or what the error text holds
    QTest::addColumn<bool>("held");        // the part holds the value at once
    QTest::newRow("PIC16 PC") << "PIC16" << "PC" << 0x110u << QByteArray("OK") << true;
    QTest::newRow("PIC16 WREG")
            << "PIC16" << "WREG" << 0x5Au
            << QByteArray("the part's debug executive writes only the PC") << false;
    QTest::newRow("PIC16 FSR0H")
            << "PIC16" << "FSR0H" << 0x5Au
            << QByteArray("the part's register description lists no register FSR0H") << false;
    QTest::newRow("PIC18 PC") << "PIC18" << "PC" << 0x124u << QByteArray("OK") << true;
    QTest::newRow("PIC18 STATUS")
            << "PIC18" << "STATUS" << 0x5Au
            << QByteArray("the part's debug executive writes only the PC") << false;
    QTest::newRow("PIC24 W3") << "PIC24" << "W3" << 0x1234u << QByteArray("OK") << true;
    QTest::newRow("PIC24 W13") << "PIC24" << "W13" << 0xBEEFu << QByteArray("OK") << true;
    QTest::newRow("PIC24 PC") << "PIC24" << "PC" << 0x110u << QByteArray("OK") << true;
    QTest::newRow("dsPIC W15") << "dsPIC" << "W15" << 0x0F80u << QByteArray("OK") << true;
    QTest::newRow("dsPIC PC") << "dsPIC" << "PC" << 0x110u
                              << QByteArray("the part's debug executive cannot set the PC")
                              << false;
    QTest::newRow("PIC32 r8") << "PIC32" << "r8" << 0x12345678u << QByteArray("OK") << false;
    QTest::newRow("AVR r5") << "AVR" << "r5" << 0x5Au << QByteArray("OK") << true;
    // Values the register cannot hold are refused, not cut to its bits.
    QTest::newRow("PIC24 SR beyond its bits")
            << "PIC24"
            << "SR" << 0xEDDDu
            << QByteArray("the target's register SR holds 8 bits: 0xeddd does not fit") << false;
    QTest::newRow("PIC16 PC beyond its bits")
            << "PIC16"
            << "PC" << 0x312111u
            << QByteArray("the target's register PC holds 21 bits: 0x312111 does not fit") << false;
}

// A register write answers OK where the part can write the register, and then the register
// reads back as written (and the part holds it, where it takes it at once); where it cannot,
// the error text says why.
void TestGdbFamiliesServer::registerWritesReachThePart()
{
    QFETCH(QString, family);
    QFETCH(QString, name);
    QFETCH(uint, value);
    QFETCH(QByteArray, reply);
    QFETCH(bool, held);
    std::unique_ptr<GdbFamilyParts::Part> part = startStopped(family);
    QVERIFY(part);
    int number = -1;
    int digits = 0;
    for (const Described &reg : offeredRegisters(family)) {
        if (reg.name == name) {
            number = reg.number;
            digits = reg.digits;
        }
    }
    QVERIFY(number >= 0);
    const QByteArray hex = toHexLittleEndian(value, digits);
    const QByteArray answer = request("P" + QByteArray::number(number, 16) + "=" + hex);
    if (reply != "OK") {
        QVERIFY2(answer.startsWith("E.") && answer.contains(reply), answer.constData());
        QCOMPARE(request("D"), QByteArray("OK"));
        return;
    }
    QCOMPARE(answer, reply);
    QCOMPARE(request("p" + QByteArray::number(number, 16)), hex);
    if (held)
        QCOMPARE(part->registerValue(name), std::optional<quint32>(value));
    QCOMPARE(request("D"), QByteArray("OK"));
}

void TestGdbFamiliesServer::wholeSetWriteReachesThePart_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("name"); // the register G changes; the others are written as read
    QTest::addColumn<QByteArray>("reply"); // "OK", or what the error text holds
    QTest::newRow("PIC24 W13") << "PIC24" << "W13" << QByteArray("OK");
    QTest::newRow("PIC16 STATUS") << "PIC16" << "STATUS"
                                  << QByteArray("the part's debug executive writes only the PC");
    QTest::newRow("dsPIC W1") << "dsPIC" << "W1"
                              << QByteArray("the part's debug executive cannot set the PC");
}

// G carries g's layout back, registers unavailable in g included as they were: where the part
// can write every register it gives, the changed one reads back and the part holds it; where it
// cannot, the error text says why.
void TestGdbFamiliesServer::wholeSetWriteReachesThePart()
{
    QFETCH(QString, family);
    QFETCH(QString, name);
    QFETCH(QByteArray, reply);
    std::unique_ptr<GdbFamilyParts::Part> part = startStopped(family);
    QVERIFY(part);
    QByteArray all = request("g");
    int offset = 0;
    int number = -1;
    QByteArray changed;
    for (const Described &reg : describedRegisterNames()) {
        if (reg.name == name) {
            number = reg.number;
            changed = toHexLittleEndian(0x5A, reg.digits);
            all.replace(offset, reg.digits, changed);
        }
        offset += reg.digits;
    }
    QVERIFY(number >= 0);
    const QByteArray answer = request("G" + all);
    if (reply != "OK") {
        QVERIFY2(answer.startsWith("E.") && answer.contains(reply), answer.constData());
        QCOMPARE(request("D"), QByteArray("OK"));
        return;
    }
    QCOMPARE(answer, reply);
    QCOMPARE(request("g"), all);
    QCOMPARE(part->registerValue(name), std::optional<quint32>(0x5A));
    QCOMPARE(request("D"), QByteArray("OK"));
}

void TestGdbFamiliesServer::registerWriteShowsInMemoryReads_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("address"); // the register's place in gdb's data memory
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("shown"); // what m of the register's bytes then answers
    // The PIC16's PCL shows the low byte of the PC.
    QTest::newRow("PIC16 PC") << "PIC16"
                              << "PC" << QByteArray("2") << 0x112u << QByteArray("12");
    QTest::newRow("PIC24 W0") << "PIC24"
                              << "W0" << QByteArray("0") << 0x6655u << QByteArray("5566");
    QTest::newRow("dsPIC W0") << "dsPIC"
                              << "W0" << QByteArray("0") << 0x6655u << QByteArray("5566");
    QTest::newRow("AVR debugWIRE SREG")
            << "AVR debugWIRE"
            << "SREG" << QByteArray("80005f") << 0x2Au << QByteArray("2a");
    QTest::newRow("AVR debugWIRE r5") << "AVR debugWIRE"
                                      << "r5" << QByteArray("800005") << 0xA5u << QByteArray("a5");
    QTest::newRow("AVR JTAG SREG") << "AVR JTAG"
                                   << "SREG" << QByteArray("80005f") << 0x2Au << QByteArray("2a");
    QTest::newRow("AVR SREG") << "AVR"
                              << "SREG" << QByteArray("80003f") << 0x2Au << QByteArray("2a");
}

// Memory read before a register write is not what memory holds after it: m of the register's
// data address answers what was written, in the session that wrote it.
void TestGdbFamiliesServer::registerWriteShowsInMemoryReads()
{
    QFETCH(QString, family);
    QFETCH(QString, name);
    QFETCH(QByteArray, address);
    QFETCH(uint, value);
    QFETCH(QByteArray, shown);
    std::unique_ptr<GdbFamilyParts::Part> part = startStopped(family);
    QVERIFY(part);
    part->seedRegisters();
    int number = -1;
    int digits = 0;
    for (const Described &reg : offeredRegisters(family)) {
        if (reg.name == name) {
            number = reg.number;
            digits = reg.digits;
        }
    }
    QVERIFY(number >= 0);
    const QByteArray length = QByteArray::number(shown.size() / 2, 16);
    const QByteArray before = request("m" + address + "," + length);
    QCOMPARE(before.size(), shown.size());
    QVERIFY(before != shown);
    QCOMPARE(request("P" + QByteArray::number(number, 16) + "=" + toHexLittleEndian(value, digits)),
             QByteArray("OK"));
    QCOMPARE(request("m" + address + "," + length), shown);
    QCOMPARE(request("D"), QByteArray("OK"));
}

void TestGdbFamiliesServer::memoryWriteOverRegistersWritesOrSaysWhy_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("refusal"); // what the error text holds; empty: written
    QTest::addColumn<QString>("name"); // the register written, read back with p
    QTest::newRow("PIC18 WREG") << "PIC18" << QByteArray("fe8") << QByteArray("99")
                                << QByteArray("WREG") << QString("WREG");
    QTest::newRow("PIC18 BSR") << "PIC18" << QByteArray("fe0") << QByteArray("a6")
                               << QByteArray("BSR") << QString();
    QTest::newRow("PIC18 FSR0L and FSR0H") << "PIC18" << QByteArray("fe9") << QByteArray("6b7c")
                                           << QByteArray("FSR0H") << QString();
    QTest::newRow("PIC18 RAM") << "PIC18" << QByteArray("100") << QByteArray("99") << QByteArray()
                               << QString();
    QTest::newRow("PIC16 WREG") << "PIC16" << QByteArray("9") << QByteArray("5a")
                                << QByteArray("WREG") << QString("WREG");
    // The PIC16's core registers are in every bank.
    QTest::newRow("PIC16 WREG in bank 1") << "PIC16" << QByteArray("89") << QByteArray("5a")
                                          << QByteArray("WREG") << QString("WREG");
    QTest::newRow("PIC24 W0") << "PIC24" << QByteArray("0") << QByteArray("8877")
                              << QByteArray("W0") << QString("W0");
    QTest::newRow("PIC24 RAM beside SR")
            << "PIC24" << QByteArray("40") << QByteArray("1234") << QByteArray() << QString();
    QTest::newRow("PIC24 SR and beyond") << "PIC24" << QByteArray("40") << QByteArray("12345678")
                                         << QByteArray("SR") << QString();
    QTest::newRow("dsPIC W1") << "dsPIC" << QByteArray("2") << QByteArray("8877")
                              << QByteArray("W1") << QString("W1");
    QTest::newRow("AVR debugWIRE r5") << "AVR debugWIRE" << QByteArray("800005") << QByteArray("a5")
                                      << QByteArray() << QString("r5");
    QTest::newRow("AVR debugWIRE r30 and r31") << "AVR debugWIRE" << QByteArray("80001e")
                                               << QByteArray("3412") << QByteArray() << QString();
    QTest::newRow("AVR debugWIRE SREG") << "AVR debugWIRE" << QByteArray("80005f")
                                        << QByteArray("2a") << QByteArray() << QString("SREG");
    QTest::newRow("AVR SREG") << "AVR" << QByteArray("80003f") << QByteArray("2a") << QByteArray()
                              << QString("SREG");
    QTest::newRow("AVR JTAG r5") << "AVR JTAG" << QByteArray("800005") << QByteArray("a5")
                                 << QByteArray() << QString("r5");
}

// An M over a core register's data address writes the register, and memory and the register
// then read back what was written; or it answers an error text that names the register, and
// nothing changes.
void TestGdbFamiliesServer::memoryWriteOverRegistersWritesOrSaysWhy()
{
    QFETCH(QString, family);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, refusal);
    QFETCH(QString, name);
    std::unique_ptr<GdbFamilyParts::Part> part = startStopped(family);
    QVERIFY(part);
    part->seedRegisters();
    QByteArray number;
    for (const Described &reg : offeredRegisters(family)) {
        if (reg.name == name)
            number = QByteArray::number(reg.number, 16);
    }
    QVERIFY(name.isEmpty() || !number.isEmpty());
    const QByteArray length = QByteArray::number(data.size() / 2, 16);
    const QByteArray before = request("m" + address + "," + length);
    const QByteArray registerBefore = number.isEmpty() ? QByteArray() : request("p" + number);
    QCOMPARE(before.size(), data.size());
    QVERIFY(before != data);
    const QByteArray answer = request("M" + address + "," + length + ":" + data);
    if (refusal.isEmpty()) {
        QCOMPARE(answer, QByteArray("OK"));
        QCOMPARE(request("m" + address + "," + length), data);
        if (!number.isEmpty())
            QCOMPARE(request("p" + number), data.left(registerBefore.size()));
    } else {
        QVERIFY2(answer.startsWith("E.") && answer.contains(refusal), answer.constData());
        QCOMPARE(request("m" + address + "," + length), before);
        if (!number.isEmpty())
            QCOMPARE(request("p" + number), registerBefore);
    }
    QCOMPARE(request("D"), QByteArray("OK"));
}

void TestGdbFamiliesServer::stepThatCannotEndIsAnsweredInOrder_data()
{
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QByteArray>("pc");          // its GDB register number
    QTest::addColumn<QByteArray>("instruction"); // placed in RAM and run from there; none: the
                                                 // pc stays at the erased flash of the reset
    // All zeros is the defined illegal RISC-V instruction.
    QTest::newRow("RISC-V erased flash") << "RISC-V" << QByteArray("20") << QByteArray();
    QTest::newRow("RISC-V illegal opcode") << "RISC-V" << QByteArray("20")
                                           << QByteArray("00000000");
    // The part's erased vector table leaves the core locked up.
    QTest::newRow("ARM erased flash") << "ARM" << QByteArray("f") << QByteArray();
}

// A step whose instruction cannot end (erased flash, an illegal instruction) is answered once,
// with why, and the requests behind it each get their own reply, in order; nothing comes late.
// A continue there runs until the interrupt, which stops it as an interrupt.
void TestGdbFamiliesServer::stepThatCannotEndIsAnsweredInOrder()
{
    QFETCH(QString, architecture);
    QFETCH(QByteArray, pc);
    QFETCH(QByteArray, instruction);
    QVERIFY(startServerOn(architecture));
    QVERIFY(request("qSupported").contains("PacketSize="));
    QCOMPARE(request("?"), QByteArray("S05"));
    if (!instruction.isEmpty()) {
        QCOMPARE(request("M20000000,4:" + instruction), QByteArray("OK"));
        QCOMPARE(request("P" + pc + "=00000020"), QByteArray("OK"));
    }
    const QByteArray at = request("p" + pc);
    QCOMPARE(at.size(), 8);

    const QByteArray stepped = request("s");
    QVERIFY2(stepped.startsWith("E.") && stepped.contains("step"), stepped.constData());
    QCOMPARE(request("p" + pc).size(), 8);
    QCOMPARE(request("?"), QByteArray("S05"));
    QCOMPARE(unclaimedBytes(), QByteArray());

    // The continue is acknowledged and not answered while the core runs.
    m_client->write(frame("c"));
    QVERIFY(!unclaimedBytes().contains('$'));
    m_client->write("\x03");
    QCOMPARE(nextReply(), QByteArray("T02"));
    QCOMPARE(request("p" + pc).size(), 8);
    QCOMPARE(request("D"), QByteArray("OK"));
    QCOMPARE(unclaimedBytes(), QByteArray());
}

QTEST_GUILESS_MAIN(TestGdbFamiliesServer)
#include "tst_gdbfamiliesserver.moc"

// A GDB client on loopback whose requests for registers, memory, the target description and the
// memory map are answered by the server's register map and memory access over a scripted engine:
// the exact reply bytes, and the engine writes they make.

#include "adapters/adapterfactorygdb.h"
#include "rsp/commandexecutegdb.h"
#include "target/createcoreregisters.h"
#include "engineboundadaptergdb.h"
#include "fakeengine.h"
#include "gdbclient.h"
#include "rsp/hexconversions.h"
#include "rsp/processinggdb.h"
#include "server/processingthread.h"
#include "server/serverconfiguration.h"
#include "server/serverhandler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using GdbClient::frame;
using GdbClient::receive;

namespace {

// Start and length are hexadecimal text, the form in which the engine's memory map gives them.
QJsonObject region(const char *type, const char *start, const char *length)
{
    return {{"type", type}, {"start", start}, {"length", length}};
}

// The bytes the fake engine gives for memory no test has set. Each depends on its address, so a
// reply read from the wrong place can be told from the right one.
QByteArray pattern(uint32_t address, uint32_t length)
{
    QByteArray bytes;
    for (uint32_t i = 0; i < length; ++i)
        bytes += char(FakeEngine::patternByte(address + i));
    return bytes;
}

} // namespace

// Runs the real server in this thread over a FakeEngine. QtTest calls init() and cleanup() around
// each data row, so every row gets a new engine, processor and listening handler, and no register
// write carries over to the next. The tests reach the server only through its port, then look at
// the engine for the calls it received.
class TestGdbRegistersAndMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void exchangesBytes_data();
    void exchangesBytes();
    void memoryMapChunksJoinToTheDocument();
    void gdbReadsRegistersAndTheMemoryMap_data();
    void gdbReadsRegistersAndTheMemoryMap();

private:
    // Must outlive the adapter, which holds a bare pointer to it; cleanup() therefore resets it
    // last.
    std::unique_ptr<FakeEngine> m_engine;
    ProcessingGdb *m_processor = nullptr;
    ServerHandler *m_handler = nullptr;
};

void TestGdbRegistersAndMemory::initTestCase()
{
    ServerConfiguration::instance().setMcuName(QStringLiteral("STM32TEST"));
}

void TestGdbRegistersAndMemory::init()
{
    m_engine = std::make_unique<FakeEngine>();
    m_engine->setArchitecture(ARM);
    // The two RAM regions touch at 0x20001000, which lets a row ask for a range that is fully
    // mapped and yet crosses a border.
    m_engine->setMcuInfoValue(QStringLiteral("Memory map"),
                              QJsonArray{region("flash", "0x08000000", "0x10000"),
                                         region("ram", "0x20000000", "0x1000"),
                                         region("ram", "0x20001000", "0x1000")});
    m_engine->setCoreRegister(0, 0x12345678);
    // Register 20 packs several small registers, one per byte: primask is the lowest byte (00) and
    // basepri the next (ab).
    m_engine->setCoreRegister(20, 0x0000AB00);
    FakeEngine *engine = m_engine.get();
    auto script = std::make_shared<TargetScript>();
    // The creator is global and captures the engine as a bare pointer, so it has to be replaced
    // for each row and cleared before that engine goes.
    AdapterFactoryGdb::setCreator(
            [engine, script](const QString &, const QString &, const QString &) {
                return std::make_shared<EngineBoundAdapterGdb>(script, engine);
            });
    m_processor = new ProcessingGdb(QString(), 0);
    m_handler = new ServerHandler(0, false, false, m_processor);
    QVERIFY2(m_handler->isListening(), qPrintable(m_handler->errorString()));
}

void TestGdbRegistersAndMemory::cleanup()
{
    // The adapter goes with the executor, before the engine it uses.
    delete m_processor;
    delete m_handler;
    m_processor = nullptr;
    m_handler = nullptr;
    // Queued work is finished while the engine and the creator still exist, as it may refer to
    // them.
    ProcessingThread::finishQueued();
    AdapterFactoryGdb::setCreator({});
    m_engine.reset();
}

void TestGdbRegistersAndMemory::cleanupTestCase()
{
    ProcessingThread::release();
}


void TestGdbRegistersAndMemory::exchangesBytes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("engineWrites");

    // 17 registers of 8 digits each, 136 in all: r0 with its lowest byte first, then 16 registers
    // that were never set and read as zero.
    QTest::newRow("g") << QByteArray("g") << QByteArray("78563412" + QByteArray(16 * 8, '0'))
                       << QStringList{};
    // Register numbers are hexadecimal. basepri is one byte wide, so the reply has two digits,
    // taken from the second byte of 0xAB00.
    QTest::newRow("p15 basepri") << QByteArray("p15") << QByteArray("ab") << QStringList{};
    // Writing primask must keep its neighbours in the packed register: 0xAB00 with the low byte
    // set to 01 is written back as 0xAB01. The expected text holds that number in decimal, 43777.
    QTest::newRow("P14=01 primask") << QByteArray("P14=01") << QByteArray("OK")
                                    << QStringList{QString("WriteCoreRegister(20,%1)").arg(0xab01)};
    QTest::newRow("P14=0001 too wide")
            << QByteArray("P14=0001") << QByteArray("E01") << QStringList{};
    // 16 registers where 17 are needed. The whole request is refused before anything is written,
    // so no register is left changed.
    QTest::newRow("G one register short")
            << "G" + QByteArray(16 * 8, '0') << QByteArray("E01") << QStringList{};
    // The range lies wholly inside flash, so only the limit on a reply shortens it. The 0x2000
    // bytes make 0x4000 hex digits.
    QTest::newRow("m of 0x10000 bytes answers 0x2000")
            << QByteArray("m8000000,10000") << pattern(0x08000000, 0x2000).toHex() << QStringList{};
    // 0x20000ffc + 8 ends at 0x20001004, four bytes into the second RAM region. Both regions can
    // be read, but one request must stay within one of them.
    QTest::newRow("m crossing two regions")
            << QByteArray("m20000ffc,8") << QByteArray("E02") << QStringList{};
    QTest::newRow("m outside every region")
            << QByteArray("m30000000,4") << QByteArray("E02") << QStringList{};

    // QtTest runs data functions before init(), so m_engine is still null and the document is
    // built from an engine of its own.
    FakeEngine engine;
    const QByteArray document = CommandExecuteGdb::targetDocument(
            brisktap::createCoreRegisters(&engine)->targetFeatures());
    // The leading `m` tells the client that more follows; the last part of a document starts with
    // `l` instead.
    QTest::newRow("target.xml first chunk") << QByteArray("qXfer:features:read:target.xml:0,40")
                                            << "m" + document.left(0x40) << QStringList{};
}

void TestGdbRegistersAndMemory::exchangesBytes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, engineWrites);

    std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    const QByteArray expected = "+" + frame(reply);
    client->write(frame(request));
    QCOMPARE(receive(*client, expected), expected);
    // Compared for each row, so a refused request must also have left the engine's registers
    // unwritten.
    QCOMPARE(FakeEngine::describe(m_engine->callsNamed(QStringLiteral("WriteCoreRegister"))),
             engineWrites);
}

void TestGdbRegistersAndMemory::memoryMapChunksJoinToTheDocument()
{
    std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // Built by the same class that serves the map, so this test checks how the document is cut up,
    // not what it says.
    const QByteArray document = MemoryAccess(m_engine.get()).memoryMapDocument();
    constexpr int kChunk = 0x40;
    QByteArray joined;
    // The `last` test ends the loop, not this bound. A document of 0x90 bytes would be read at 0
    // and 0x40 with `m`, then at 0x80 with `l` and 0x10 bytes.
    for (int offset = 0; offset <= document.size(); offset += kChunk) {
        // Offset and length are hexadecimal without a prefix; the `40` has to match kChunk.
        const QByteArray request
                = "qXfer:memory-map:read::" + QByteArray::number(offset, 16) + ",40";
        const bool last = offset + kChunk >= document.size();
        const QByteArray chunk = (last ? "l" : "m") + document.mid(offset, kChunk);
        const QByteArray expected = "+" + frame(chunk);
        client->write(frame(request));
        QCOMPARE(receive(*client, expected), expected);
        joined += chunk.mid(1);
        if (last)
            break;
    }
    QCOMPARE(joined, document);
}

void TestGdbRegistersAndMemory::gdbReadsRegistersAndTheMemoryMap_data()
{
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QString>("registers"); // the registers gdb is asked for
    QTest::addColumn<QStringList>("expected"); // texts gdb's output holds

    // gdb prints the end of a region as the first address past it: 0x08000000 + 0x10000 is
    // 0x08010000. The last text is the word read from the start of flash.
    const QStringList memory{"0x08000000 0x08010000 flash blocksize 0x400",
                             "0x20000000 0x20001000 rw", "0x20001000 0x20002000 rw", "0xdeadbeef"};
    QTest::newRow("ARM") << int(ARM) << "r0 xpsr"
                         << memory + QStringList{"0x12345678", "xpsr           0x1000000"};
    QTest::newRow("RISC-V, pc beyond the read-all list")
            << int(RISCV) << "ra pc" << memory + QStringList{"ra             0x2000", "0x8000100"};
}

void TestGdbRegistersAndMemory::gdbReadsRegistersAndTheMemoryMap()
{
    QFETCH(int, architecture);
    QFETCH(QString, registers);
    QFETCH(QStringList, expected);

    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch"));
    if (gdb.isEmpty())
        QSKIP("gdb-multiarch is not installed");
    // The adapter, and with it the register map, is made when gdb connects.
    m_engine->setArchitecture(TargetArchitecture(architecture));
    // Registers for both architectures are set at once: 1 and 32 are ra and pc on RISC-V, 16 is
    // xpsr on ARM.
    m_engine->setCoreRegister(1, 0x2000);
    m_engine->setCoreRegister(16, 0x01000000);
    m_engine->setCoreRegister(32, 0x08000100);
    // Lowest byte first, so gdb's word read shows 0xdeadbeef.
    m_engine->setMemory(0x08000000, QByteArray::fromHex("efbeadde"));

    QProcess process;
    // gdb's warnings go to standard error; merging the channels lets the checks below see them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList commands{
            QStringLiteral("target remote 127.0.0.1:%1").arg(m_handler->serverPort()),
            QStringLiteral("info mem"), QStringLiteral("info registers ") + registers,
            QStringLiteral("x/xw 0x08000000"), QStringLiteral("disconnect")};
    // `-nx` keeps the user's gdb start-up files from changing the output, and `-batch` makes gdb
    // exit after the last command.
    QStringList arguments{QStringLiteral("-nx"), QStringLiteral("-batch")};
    for (const QString &command : commands)
        arguments << QStringLiteral("-ex") << command;
    process.start(gdb, arguments);
    QVERIFY(process.waitForStarted());
    // The server runs in this thread: wait with the event loop running. gdb can spin and ignore
    // SIGTERM, so it is killed outright when it overruns.
    const bool finished = QTest::qWaitFor(
            [&process] { return process.state() == QProcess::NotRunning; }, 30000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    const QString output = QString::fromUtf8(process.readAll());
    // Checked after the output is read, so that a time-out still shows what gdb had printed.
    QVERIFY2(finished, qPrintable(output));
    for (const QString &text : expected)
        QVERIFY2(output.contains(text), qPrintable(text + QLatin1String(" not in:\n") + output));
    // gdb can print such a complaint and carry on, so finding the expected texts is not enough.
    for (const char *complaint : {"rejected", "Truncated", "Overlapping", "Remote failure"})
        QVERIFY2(!output.contains(QLatin1String(complaint)), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestGdbRegistersAndMemory)
#include "tst_gdbregistersandmemory.moc"

// The server program with a simulated PIC18 and a simulated dsPIC behind the simulated probe,
// driven by raw remote-protocol packets over the socket (gdb has no such architecture): program
// memory read through the map's flash region, a RAM write that leaves flash alone, flash
// loading, a hardware breakpoint, continue, step, the registers and detach.

#include "gdbfamilyparts.h"
#include "simstm32server.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kReplyMs = 20000;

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

} // namespace

class TestGdbFamiliesServer : public QObject
{
    Q_OBJECT

private slots:
    void debugsThePartThroughRawPackets_data();
    void debugsThePartThroughRawPackets();

private:
    // Sends one packet and answers the payload of the reply packet ("" when none came).
    QByteArray request(const QByteArray &payload);

    std::unique_ptr<QTcpSocket> m_client;
    QByteArray m_pending;
};

QByteArray TestGdbFamiliesServer::request(const QByteArray &payload)
{
    m_client->write(frame(payload));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kReplyMs) {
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

QTEST_GUILESS_MAIN(TestGdbFamiliesServer)
#include "tst_gdbfamiliesserver.moc"

// The AVR target access object: the programming back end it builds for the part's interface
// type and "Protocol" option, and a "Protocol" change on the options' thread while a procedure
// runs on another, against the simulated probe on loopback with a simulated ISP part.
#include "avr/avrmcuparameters.h"
#include "avr/prog/programminginterfaceavr.h"
#include "avr/targetaccessavr.h"
#include "avrsimbench.h"
#include "link/protocol/dapexception.h"
#include "link/commands/powercommands.h"
#include "simprobelink.h"
#include "targetoptionsconnectionavr.h"
#include "testpacks.h"

#include "simavradaptercommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

using AvrSimParts::partFile;

const QJsonArray kAllProtocols{"UPDI", "PDI", "ISP", "JTAG"};

} // namespace

class TestAvrTargetAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { m_bench.stop(); }

    void backEndByTypeAndProtocol_data();
    void backEndByTypeAndProtocol();
    void protocolChangeDuringAProcedure();

private:
    QTemporaryDir m_dir;
    AvrSimBench m_bench;
};

void TestAvrTargetAccess::backEndByTypeAndProtocol_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("backEnd");
    const QStringList protocols{"UPDI", "PDI", "ISP", "JTAG"};
    for (const QString &protocol : protocols) {
        const QByteArray p = protocol.toLatin1();
        QTest::newRow("type 1, " + p) << 1 << protocol << "ProgrammingInterface_UPDI";
        QTest::newRow("type 2, " + p) << 2 << protocol << "ProgrammingInterface_UPDI_2";
        QTest::newRow("type 3, " + p) << 3 << protocol << "ProgrammingInterface_PDI";
        QTest::newRow("type 4, " + p) << 4 << protocol << "ProgrammingInterfaceISP";
        QTest::newRow("type 5, " + p)
                << 5 << protocol
                << (protocol == "JTAG" ? "ProgrammingInterface_JTAG" : "ProgrammingInterfaceISP");
        QTest::newRow("type absent, " + p) << 0 << protocol << "ProgrammingInterface_UPDI";
        QTest::newRow("type 7, " + p) << 7 << protocol << "ProgrammingInterface_UPDI";
    }
}

// The options arrive: the back end of the table is built at once. A "Speed" change rebuilds
// nothing; a "Protocol" change only takes effect at the next call made under the engine's lock.
void TestAvrTargetAccess::backEndByTypeAndProtocol()
{
    QFETCH(int, type);
    QFETCH(QString, protocol);
    QFETCH(QString, backEnd);
    QJsonObject pack = partFile("atmegasim-dw.json").value("pack").toObject();
    pack["Programming Protocol"] = kAllProtocols;
    if (type)
        pack["Programming Interface Type"] = QString::number(type);
    else
        pack.remove("Programming Interface Type");
    QVERIFY(TestPacks::loadInformation(m_dir.path(), pack));
    TargetOptionsConnectionAvr options(nullptr, m_dir.filePath("options.ini"));
    options.setValue(QStringLiteral("Protocol"), protocol);
    TargetAccessAVR target(pack.value("Name").toString());
    target.setConnectionOptions(&options);
    QPointer<ProgrammingInterfaceAvr> built = target.programmingInterface();
    QVERIFY(built);
    QCOMPARE(QString::fromLatin1(built->metaObject()->className()), backEnd);
    QCOMPARE(built->parent(), &target);

    options.setValue(QStringLiteral("Speed"), options.getAllValuesForOption("Speed").value(0));
    QCOMPARE(target.setCommunication(nullptr), 0);
    QCOMPARE(target.programmingInterface(), built.data());
    options.setValue(QStringLiteral("Protocol"), protocol == "ISP" ? "UPDI" : "ISP");
    QCOMPARE(target.programmingInterface(), built.data());
    QCOMPARE(target.setCommunication(nullptr), 0);
    QVERIFY(!built);
    QVERIFY(target.programmingInterface());
}

// While the part's answer to the running entry is delayed, the options' thread switches
// "Protocol" from ISP (8) to JTAG (9): the entry ends normally on the back end it started with,
// and the next call opens the new port.
void TestAvrTargetAccess::protocolChangeDuringAProcedure()
{
    QVERIFY(m_bench.start("atmegasim-dw.json", {}, 0, [](QJsonObject &pack) {
        pack["Programming Protocol"] = QJsonArray{"ISP", "JTAG"};
    }));
    auto avr = m_bench.avr;
    SimProbeLink &sim = m_bench.sim;

    TargetOptionsConnectionAvr options(nullptr, m_dir.filePath("race.ini"));
    options.setValue(QStringLiteral("Protocol"), QStringLiteral("ISP"));
    TargetAccessAVR target(QStringLiteral("ATmegaSIM-DW"));
    target.setConnectionOptions(&options);
    QCOMPARE(target.setCommunication(&sim.link()), 0);
    QPointer<ProgrammingInterfaceAvr> started = target.programmingInterface();
    QVERIFY(started);

    // The programming enable's answer leaves the probe late.
    sim.probe().core().injectFault(
            SimFault{SimFault::Kind::DelayReply, 400, SimRequestFilter::adapterCommand(0x05), 1});
    std::atomic<int> status{-1};
    std::thread procedure([&] {
        try {
            status = target.connectTarget(1, QVersionNumber(1, 6, 7));
        } catch (const DapException &) {
            status = -2;
        }
    });
    // The part has taken the instruction; its answer is still on the way.
    QTRY_VERIFY_WITH_TIMEOUT(!avr->transfers().isEmpty(), 3000);
    options.setValue(QStringLiteral("Protocol"), QStringLiteral("JTAG"));
    procedure.join();
    QCOMPARE(status.load(), 0);
    QCOMPARE(target.programmingInterface(), started.data());
    QVERIFY(avr->withIsp([](SimAvrIspFront &f) { return f.isProgramming(); }));
    QCOMPARE(target.disconnectTarget(), 0);

    sim.probe().packetLog().clear();
    try {
        target.connectTarget(1, QVersionNumber(1, 6, 7));
    } catch (const DapException &) { }
    QVERIFY(!started);
    bool opened = false;
    for (const QByteArray &request : sim.requests())
        opened = opened || request.endsWith(QByteArray::fromHex("0209"));
    QVERIFY(opened);
}

QTEST_GUILESS_MAIN(TestAvrTargetAccess)
#include "tst_avrtargetaccess.moc"

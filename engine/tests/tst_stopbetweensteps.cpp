// A host's stop (StopOperation, a user's Ctrl-C) that comes between two steps of a procedure, or
// as a step starts and before its first exchange with the probe, is taken by that step at its
// first exchange: in every family the verify then fails as a read (56) that was stopped, with
// nothing sent to the probe, and the stop is spent with it.

#include "flathost.h"
#include "halvaneflat.h"
#include "loopbackhost.h"
#include "pic/common/picdelay.h"
#include "probesimcore.h"
#include "simarmadaptercommands.h"
#include "simfamilyparts.h"
#include "simfixturewriter.h"
#include "simgenericportcommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpacketlog.h"
#include "simpartdescription.h"
#include "simriscvadaptercommands.h"
#include "simriscvpartdescription.h"
#include "statustable.h"
#include "testpacks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// An unreadable file gives the same empty array as an empty one. No error is raised here, so a
// missing source only shows up in a later check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that does not parse, or whose top level is not an object, gives an empty object. A wrong
// path therefore passes through here silently.
QJsonObject jsonFile(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// 16 bytes at `address` (below 1 MiB, or in the 64 KiB segment it names), as Intel HEX.
QByteArray imageHex(quint32 address)
{
    // The upper half of the address as four hex digits, high byte first: 0x08000000 shifted right
    // by 16 is 0x800, padded to "0800", giving the bytes 08 00. Without the padding an address of
    // 0 would give a single digit instead of two whole bytes.
    const QByteArray segment = QByteArray::fromHex(
            QByteArray::number(address >> 16, 16).rightJustified(4, '0'));
    // Three records in the order a loader needs them: type 4 sets the upper 16 address bits, type
    // 0 carries the data at the lower 16 bits, type 1 ends the file. For 0x1D000000 the segment is
    // 1D00 and the data offset is 0.
    return LoopbackHost::hexRecord(4, 0, segment)
            + LoopbackHost::hexRecord(0, uint16_t(address),
                                      QByteArray::fromHex("00112233445566778899aabbccddeeff"))
            + LoopbackHost::hexRecord(1, 0, QByteArray());
}

// The status alone cannot tell a stopped read from one that failed for another reason, so the test
// compares this text in full.
const char *const kStopped = "stopped before its end at the host's request";

} // namespace

// One simulated probe, started once, carries the parts of all the families. The data rows run
// against it in turn, so each row has to leave it free for the next.
class TestStopBetweenSteps : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    SimFamilyParts m_families;
    // What setFunction handed back when the delay was replaced; kept so that cleanupTestCase can
    // restore it.
    PicDelay::Function m_realDelay;

    // Callers append file names directly to this path, with no separator added in between.
    QString packs() const { return m_dir.filePath(FlatHost::kPacks); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        FlatHost::useDirectory(m_dir);
        // PIC delays return at once, so the PIC rows do not wait in real time.
        m_realDelay = PicDelay::setFunction([](int) {});
        QString error;

        // Every family's pack, and the files the packs name.
        for (const char *fixture : {"/p18-dbg.json", "/s32.json"}) {
            QVERIFY2(SimFixtureWriter::writeTemplate(
                             QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES) + fixture, packs(),
                             TestPacks::kPassPhrase, nullptr, &error),
                     qPrintable(error));
        }
        // This one file serves twice: its "pack" object becomes the pack the host loads, and the
        // whole file describes the simulated part to installAvr.
        const QString avrPart = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/attinysim-u1.json");
        QVERIFY(TestPacks::writePack(
                packs() + "STM32SIM64.json",
                jsonFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/STM32SIM64.json"))));
        QVERIFY(TestPacks::copyFile(
                QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/simstm32_algo.bin"),
                packs() + "simstm32_algo.bin"));
        QVERIFY(TestPacks::writePack(
                packs() + "SIMRV32-64.json",
                jsonFile(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/packs/SIMRV32-64.json"))));
        QVERIFY(TestPacks::copyFile(
                QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/flashalgo/simrv32_algo.bin"),
                packs() + "simrv32_algo.bin"));
        QVERIFY(TestPacks::writePack(packs() + "ATtinySIM-U1.json",
                                     jsonFile(avrPart).value(QStringLiteral("pack")).toObject()));
        QVERIFY(TestPacks::copyFile(QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/regs_updi.json"),
                                    packs() + "regs_updi.json"));

        // Every family's part behind one probe, on the ports its family uses.
        m_probe = FlatHost::startProbe(m_dir, m_host, "127.0.0.41", "127.0.0.42");
        QVERIFY(m_probe);
        ProbeSimCore &core = m_probe->core();
        SimPartDescription arm;
        QVERIFY2(SimPartDescription::fromFile(
                         QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"), arm,
                         &error),
                 qPrintable(error));
        SimArmAdapterCommands::install(core, arm);
        SimGenericPortCommands::install(core);
        SimRiscvPartDescription riscv;
        QVERIFY2(SimRiscvPartDescription::fromFile(
                         QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/parts/simrv32.json"), riscv,
                         &error),
                 qPrintable(error));
        SimRiscvAdapterCommands::install(core, riscv);
        // This path, like the PIC32 one, lies in the packs directory, so the fixtures have to be
        // written before the parts are installed.
        QVERIFY2(m_families.installPic(core, packs() + "PIC18F2SIM_sim.json", &error),
                 qPrintable(error));
        QVERIFY2(m_families.installPic32(core, packs() + "PIC32MX5SIM_sim.json", &error),
                 qPrintable(error));
        QVERIFY2(m_families.installAvr(core, avrPart, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        DisconnectDevice();
        DelphiDeInitializeHalvane();
        PicDelay::setFunction(m_realDelay);
    }

    // Qt Test runs this after every data row, including one that ended at a failed check, so the
    // connection and the interface lock never carry over into the next family.
    void cleanup()
    {
        DisconnectFromTarget();
        LockTargetInterface(0);
    }

    void stopBeforeTheVerifyIsTakenAtItsFirstExchange_data()
    {
        QTest::addColumn<QByteArray>("mcu");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<QByteArray>("programmingType"); // empty: the part's own default
        // Where the image is placed: the start of program flash in the family's own address map.
        QTest::addColumn<quint32>("flash");
        QTest::newRow("ARM") << QByteArray("STM32SIM64") << QByteArray("SWD")
                             << QByteArray("Programming") << 0x08000000u;
        QTest::newRow("RISC-V") << QByteArray("SIMRV32-64") << QByteArray("RISCV_JTAG")
                                << QByteArray("Regular") << 0x08000000u;
        QTest::newRow("PIC18") << QByteArray("PIC18F2SIM") << QByteArray("ICSP") << QByteArray()
                               << 0u;
        QTest::newRow("PIC32") << QByteArray("PIC32MX5SIM") << QByteArray("4-wire EJTAG")
                               << QByteArray("With Executive") << 0x1D000000u;
        QTest::newRow("AVR") << QByteArray("ATtinySIM-U1") << QByteArray("UPDI")
                             << QByteArray("Regular") << 0u;
    }

    void stopBeforeTheVerifyIsTakenAtItsFirstExchange()
    {
        QFETCH(QByteArray, mcu);
        QFETCH(QByteArray, protocol);
        QFETCH(QByteArray, programmingType);
        QFETCH(quint32, flash);
        const QString image = m_dir.filePath(QString::fromLatin1(mcu) + ".hex");
        QVERIFY(TestPacks::writeRaw(image, imageHex(flash)));
        const QByteArray file = image.toUtf8();

        QCOMPARE(CreateTarget(mcu.constData()), 0);
        QCOMPARE(LockTargetInterface(1), 0);
        // The connect has to be complete before the stop is requested. A stop made earlier would
        // be taken by the connect's own exchanges, and the verify would then run unhindered.
        QCOMPARE(ConnectToTarget(protocol.constData(), "Normal", programmingType.constData()), 0);

        // The stop comes after the step before has ended and before the verify begins.
        StopOperation();
        // Drops the requests the connect made, so that the count below covers the verify alone.
        m_probe->packetLog().clear();
        // Starts as true, so the later check also fails if the stopped verify leaves the result
        // untouched.
        bool verified = true;
        QCOMPARE(VerifyChip(file.constData(), &verified, 0), int(Status::ReadFailed));
        char problem[256] = {};
        QCOMPARE(GetLastProblem(problem, sizeof problem), 0);
        QCOMPARE(QString::fromUtf8(problem), QLatin1String(kStopped));
        QVERIFY(!verified);
        QCOMPARE(FlatHost::requestsSent(*m_probe), 0);

        // Spent by the step that took it: the next one runs to its end.
        QCOMPARE(VerifyChip(file.constData(), &verified, 0), 0);
        // The log has not been cleared since the count of zero, so these requests all come from
        // the second verify. Its match result is not checked, because the test never programs the
        // image into the part.
        QVERIFY(FlatHost::requestsSent(*m_probe) > 0);
    }
};

// Supplies a main with a core application and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestStopBetweenSteps)
#include "tst_stopbetweensteps.moc"

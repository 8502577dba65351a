// The example host program, a C program that knows only the engine's flat functions, run as its
// own process against a simulated probe on loopback.

#include "loopbackhost.h"
#include "packwriter.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kPassPhrase = "Example-Phrase-1";
constexpr int kRunTimeoutMs = 60000;

} // namespace

class TestProgramTarget : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool writeFile(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Runs the program with the user's settings and data in the temporary directory; its
    // standard output lines, and its exit status.
    QStringList run(const QString &image, int &exitCode)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"),
                           QString::fromLatin1(kPassPhrase));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString address = QStringLiteral("127.0.0.5:%1:%2")
                                        .arg(m_probe->udpPort())
                                        .arg(m_probe->debugPort());
        program.start(QStringLiteral(BRISKTAP_PROGRAM_TARGET),
                      {address, QStringLiteral("SIMCM4"), path(image)});
        if (!program.waitForFinished(kRunTimeoutMs))
            return {QStringLiteral("did not finish")};
        exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        return QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.5"));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        QString error;
        m_probe = m_host.startProbe(SimProbeSettings(), endpoint, &error);
        QVERIFY2(m_probe, qPrintable(error));

        // The program finds the probe only through the address it is given: the broadcast goes
        // to a loopback address where nothing answers.
        QSettings store(path(QStringLiteral("config/Quillforge/BRISKTAP.conf")),
                        QSettings::IniFormat);
        LoopbackHost::writeNetworkLink(store, QStringLiteral("127.0.0.1"), m_probe->udpPort());

        const QJsonObject pack{{"Name", "SIMCM4"},        {"Architecture", "ARM"},
                               {"Vendor", "ST"},          {"SWD", "1"},
                               {"Base Addr", "08000000"}, {"Flash Size", "10000"},
                               {"Empty word", "FFFFFFFF"}};
        QVERIFY(writeFile(QStringLiteral("data/Quillforge/BriskTap/resources/packs/SIMCM4.json"),
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));
        QVERIFY(writeFile(QStringLiteral("firmware.hex"), LoopbackHost::firmwareHex()));
        QVERIFY(writeFile(QStringLiteral("damaged.hex"), LoopbackHost::firmwareHex(1)));
    }

    // The probe steps succeed; the ARM part has no target family in this engine yet, which the
    // program reports step by step with the engine's own codes and texts.
    void programsThroughTheFlatFunctions()
    {
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        for (const char *line :
             {"Minimum probe firmware: 1.6.7", "CreateTarget: 63 Selected target is unsupported.",
              "Scan_SetSpecificAddress: 0 Operation successful.", "Scan_GetDevices: 1",
              "Scan_SelectDeviceFromList: 0 Operation successful.",
              "ConnectDevice: 0 Operation successful.",
              "LockTargetInterface(1): 55 Interface to target currently being used.",
              "SetClock: 52 Setting target communication clock failed.",
              "ConnectToTarget: 53 Connecting to target failed.",
              "WriteChip: 59 Programming memory to target failed.",
              "VerifyChip: 58 Verification of target memory.",
              "ReadMemory: 90 Debug: Reading memory failed.",
              "DisconnectFromTarget: 54 Disconnecting from target failed.",
              "DisconnectDevice: 0 Operation successful."})
            QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(line + ("\n---\n" + output)));
        QVERIFY2(output.contains(QLatin1String(":=<sn>SIM00001wifi:=<xpt>e:=<drv>v:=end")),
                 qPrintable(output));
        QCOMPARE(exitCode, 63);

        // The probe saw the program's debug link.
        bool debugLink = false;
        for (const SimPacketLogEntry &entry : m_probe->packetLog().entries())
            debugLink = debugLink || entry.link == SimLinkKind::Debug;
        QVERIFY(debugLink);
    }

    void damagedImageIsRefusedBeforeTheTarget()
    {
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("damaged.hex"), exitCode);
        QVERIFY2(lines.contains(
                         QStringLiteral("WriteChip: 160 Passed target image file is not valid.")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(
                QStringLiteral("VerifyChip: 160 Passed target image file is not valid.")));
    }
};

QTEST_GUILESS_MAIN(TestProgramTarget)
#include "tst_programtarget.moc"

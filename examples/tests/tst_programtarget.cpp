// The example host program, a C program that knows only the engine's flat functions, run as its
// own process against a simulated probe on loopback with the simulated STM32-like part behind it:
// the firmware image built by the cross toolchain is programmed, verified and read back.

#include "loopbackhost.h"
#include "packwriter.h"
#include "simarmadaptercommands.h"
#include "simarmtarget.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"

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
const QString kArmData = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR);
const QString kPacks = QStringLiteral("data/Quillforge/BriskTap/resources/packs/");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestProgramTarget : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::shared_ptr<SimArmAdapterCommands> m_arm;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool writeFile(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Runs the program with the user's settings and data in the temporary directory; its
    // standard output lines, and its exit status.
    QStringList run(const QString &image, int &exitCode,
                    const QString &mcu = QStringLiteral("STM32SIM64"))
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
                      {address, mcu, path(image)});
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

        SimPartDescription part;
        QVERIFY2(SimPartDescription::fromFile(kArmData + QStringLiteral("/parts/simstm32.json"),
                                              part, &error),
                 qPrintable(error));
        m_arm = SimArmAdapterCommands::install(m_probe->core(), part);

        // The part's pack with its flash algorithm beside it, and the same part with an algorithm
        // file that is not there.
        QJsonObject pack
                = QJsonDocument::fromJson(readFile(kArmData + "/packs/STM32SIM64.json")).object();
        QVERIFY(writeFile(kPacks + "STM32SIM64.json",
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));
        QVERIFY(writeFile(kPacks + "simstm32_algo.bin",
                          readFile(kArmData + "/packs/simstm32_algo.bin")));
        pack[QStringLiteral("Name")] = QStringLiteral("STM32SIM64X");
        pack[QStringLiteral("Flash algorithm")] = QStringLiteral("absent.bin");
        QVERIFY(writeFile(kPacks + "STM32SIM64X.json",
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));

        QVERIFY(writeFile(QStringLiteral("firmware.hex"),
                          readFile(kArmData + "/firmware/simstm32_firmware.hex")));
        QVERIFY(writeFile(QStringLiteral("damaged.hex"), LoopbackHost::firmwareHex(1)));
    }

    void programsThroughTheFlatFunctions()
    {
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        for (const char *line :
             {"Minimum probe firmware: 1.6.7", "CreateTarget: 0 Operation successful.",
              "Scan_SetSpecificAddress: 0 Operation successful.", "Scan_GetDevices: 1",
              "Scan_SelectDeviceFromList: 0 Operation successful.",
              "ConnectDevice: 0 Operation successful.",
              "LockTargetInterface(1): 0 Operation successful.",
              "SetClock: 0 Operation successful.", "ConnectToTarget: 0 Operation successful.",
              "progress: 100%", "WriteChip: 0 Operation successful.",
              "VerifyChip: 0 Operation successful.", "verified: yes",
              "ReadMemory: 0 Operation successful.",
              "  08000000: 00 50 00 20 41 00 00 08 cd 00 00 08 cd 00 00 08",
              "DisconnectFromTarget: 0 Operation successful.",
              "LockTargetInterface(0): 0 Operation successful.",
              "DisconnectDevice: 0 Operation successful."})
            QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(line + ("\n---\n" + output)));
        QVERIFY2(output.contains(QLatin1String(":=<sn>SIM00001wifi:=<xpt>e:=<drv>v:=end")),
                 qPrintable(output));
        QCOMPARE(exitCode, 0);

        // The part's flash holds the image as the cross toolchain's objcopy wrote it.
        const QByteArray binary = readFile(kArmData + "/firmware/simstm32_firmware.bin");
        QVERIFY(!binary.isEmpty());
        const QByteArray flash
                = m_arm->withTarget([](SimArmTarget &t) { return t.flashContents(); });
        QCOMPARE(flash.left(binary.size()), binary);
    }

    // The target's own failures come out as the engine's codes for the operations.
    void targetFailuresAsTheEnginesCodes()
    {
        int exitCode = -2;
        const QStringList lines
                = run(QStringLiteral("firmware.hex"), exitCode, QStringLiteral("STM32SIM64X"));
        const QString output = lines.join(QLatin1Char('\n'));
        for (const char *line : {"ConnectToTarget: 0 Operation successful.",
                                 "WriteChip: 59 Programming memory to target failed.",
                                 // Read-back verification needs no algorithm.
                                 "VerifyChip: 0 Operation successful.",
                                 "ReadMemory: 0 Operation successful."})
            QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(line + ("\n---\n" + output)));
        QCOMPARE(exitCode, 59);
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

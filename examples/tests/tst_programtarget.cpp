// The example host program, a C program that knows only the engine's flat functions, run as its
// own process against a simulated probe on loopback with the simulated STM32-like part behind it:
// images are erased in, written, verified and read back as the operation options say, and the
// exit status tells whether the image is in flash.

#include "fileowners.h"
#include "loopbackhost.h"
#include "packwriter.h"
#include "probesimcore.h"
#include "simarmadaptercommands.h"
#include "simarmtarget.h"
#include "simavradaptercommands.h"
#include "simavrchip.h"
#include "simfamilyparts.h"
#include "simfixturewriter.h"
#include "simadaptercommandhandler.h"
#include "simflashcontroller.h"
#include "simmemap.h"
#include "simgenericportcommands.h"
#include "simicspmodel.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "simpicicspport.h"
#include "simpicmemory.h"
#include "simreplyspoofer.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <functional>

#include <signal.h>
#include <sys/stat.h>

namespace {

const QByteArray kPassPhrase = "Example-Phrase-1";
constexpr int kRunTimeoutMs = 240000;
const QString kArmData = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR);
const QString kPacks = QStringLiteral("data/Quillforge/BriskTap/resources/packs/");

constexpr quint32 kFlash = 0x08000000;
constexpr int kFlashSize = 0x10000;
constexpr int kExitInterrupted = 130;
constexpr int kGenerousConnectMs = 15000;
constexpr int kGenerousExchangeMs = 120000;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Sends a signal to the program once, from the probe's thread, at the first adapter command to
// reach the probe after the program's standard output (a file) holds `trigger`: the step after
// the trigger line is then under way, its first exchange in the probe's hands. Asked before the
// part's own handlers on every port; it takes no command itself.
class SignalOnOutput : public SimAdapterCommandHandler
{
public:
    static constexpr int kPorts = 11;

    // The signal comes at the first exchange after the program's output matches `trigger`.
    SignalOnOutput(const QString &file, const QString &trigger, int signalNumber)
        : m_file(file), m_trigger(trigger), m_signal(signalNumber)
    { }

    // From the program's start on (0: disarmed).
    void arm(qint64 pid) { m_pid = pid; }

    bool handleCommand(SimAdapterContext &, const QByteArray &, QByteArray &) override
    {
        if (m_pid.load() != 0
            && m_trigger.match(QString::fromUtf8(readFile(m_file))).hasMatch()) {
            if (const qint64 pid = m_pid.exchange(0))
                ::kill(pid_t(pid), m_signal);
        }
        return false;
    }

private:
    const QString m_file;
    const QRegularExpression m_trigger;
    const int m_signal;
    std::atomic<qint64> m_pid{0};
};

// `bytes` at the start of the flash (of the 64 KiB segment `segment`), as Intel HEX.
QByteArray flashHex(const QByteArray &bytes, quint16 segment = kFlash >> 16)
{
    QByteArray hex = LoopbackHost::hexRecord(
            4, 0, QByteArray::fromHex(QByteArray::number(segment, 16).rightJustified(4, '0')));
    for (int offset = 0; offset < bytes.size(); offset += 16)
        hex += LoopbackHost::hexRecord(0, uint16_t(offset), bytes.mid(offset, 16));
    return hex + LoopbackHost::hexRecord(1, 0, QByteArray());
}

} // namespace

class TestProgramTarget : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    SimNetworkProbe *m_familyProbe = nullptr; // PIC and AVR parts behind their ports
    SimFamilyParts m_familyParts;
    std::shared_ptr<SimArmAdapterCommands> m_arm;
    SimPartDescription m_part;
    QString m_errors; // what the last run wrote to its standard error
    QString m_standardOutputFile; // where a run writes its standard output; empty: to the test
    QByteArray m_passPhrase = kPassPhrase; // the pack pass phrase the runs are given
    QString m_dataHome; // the user's data folder of the runs; empty: "data" in the test's folder

    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool writeFile(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QString probeAddress() const
    {
        return QStringLiteral("127.0.0.5:%1:%2").arg(m_probe->udpPort()).arg(m_probe->debugPort());
    }

    QByteArray flash()
    {
        return m_arm->withTarget([](SimArmTarget &t) { return t.flashContents(); });
    }

    // The operation options as the suite leaves them in the user's settings.
    void setOperationOptions(const QString &eraseType, const QString &verifyType,
                             const QString &verifyAfterWrite = QStringLiteral("Enabled"))
    {
        QSettings store(path(QStringLiteral("config/Quillforge/BRISKTAP Suite.conf")),
                        QSettings::IniFormat);
        store.setValue(QStringLiteral("TargetOptionsOperationARM/Erase Type"), eraseType);
        store.setValue(QStringLiteral("TargetOptionsOperationARM/Verify Type"), verifyType);
        store.setValue(QStringLiteral("TargetOptionsOperationARM/Verify after Write"),
                       verifyAfterWrite);
    }

    // Where the broadcast of the program's scan goes: the simulated probe, or nowhere.
    void setBroadcast(const QString &address)
    {
        QSettings store(path(QStringLiteral("config/Quillforge/BRISKTAP.conf")),
                        QSettings::IniFormat);
        LoopbackHost::writeNetworkLink(store, address, m_probe->udpPort());
        store.setValue(QStringLiteral("NetworkLink/DefaultDebugPort"), m_probe->debugPort());
    }

    // How long the program waits for the probe's first answer and for the reply of an exchange.
    void setLinkTimeouts(int connectMs, int exchangeMs)
    {
        QSettings store(path(QStringLiteral("config/Quillforge/BRISKTAP.conf")),
                        QSettings::IniFormat);
        store.setValue(QStringLiteral("NetworkLink/ConnectTimeoutMs"), connectMs);
        store.setValue(QStringLiteral("NetworkLink/ExchangeTimeoutMs"), exchangeMs);
    }

    // The lines of the progress the program printed after the step `after` and before `before`.
    static QList<int> progressBetween(const QStringList &lines, const QString &after,
                                      const QString &before)
    {
        QList<int> percents;
        bool inside = false;
        for (const QString &line : lines) {
            if (line.startsWith(after))
                inside = true;
            else if (line.startsWith(before))
                break;
            else if (inside && line.startsWith(QLatin1String("progress: ")))
                percents.append(line.mid(10).chopped(1).toInt());
        }
        return percents;
    }

    // Runs the program with the user's settings and data in the temporary directory; its
    // standard output lines, and its exit status (-1 when it did not exit by itself).
    // `started` is told the program's process id before the program runs.
    QStringList run(const QStringList &arguments, int &exitCode,
                    const std::function<void(qint64)> &started = {})
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_dataHome.isEmpty() ? path(QStringLiteral("data")) : m_dataHome);
        environment.remove(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"));
        if (!m_passPhrase.isEmpty())
            environment.insert(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"),
                               QString::fromLatin1(m_passPhrase));
        program.setProcessEnvironment(environment);
        if (!m_standardOutputFile.isEmpty())
            program.setStandardOutputFile(m_standardOutputFile);
        program.start(QStringLiteral(BRISKTAP_PROGRAM_TARGET), arguments);
        if (started)
            started(program.processId());
        const bool finished = program.waitForFinished(kRunTimeoutMs);
        m_errors = QString::fromUtf8(program.readAllStandardError());
        if (!finished)
            return {QStringLiteral("did not finish")};
        exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        const QByteArray output = m_standardOutputFile.isEmpty()
                ? program.readAllStandardOutput()
                : readFile(m_standardOutputFile);
        return QString::fromUtf8(output).split(QLatin1Char('\n'));
    }

    QStringList run(const QString &image, int &exitCode,
                    const QString &mcu = QStringLiteral("STM32SIM64"))
    {
        return run({probeAddress(), mcu, path(image)}, exitCode);
    }

    // The simulated PIC or AVR part `mcu` behind the family probe, with its pack where the
    // program looks for it.
    bool installFamilyPart(const QString &mcu, QString *error)
    {
        ProbeSimCore &core = m_familyProbe->core();
        if (mcu.startsWith(QLatin1String("PIC"))) {
            const bool pic32 = mcu.startsWith(QLatin1String("PIC32"));
            const QString pic = pic32                             ? QStringLiteral("s32")
                    : mcu.startsWith(QLatin1String("PIC24")) ? QStringLiteral("p24-dbg")
                                                               : QStringLiteral("p18-dbg");
            QList<SimFixtureWriter::Written> written;
            const QString configuration = path(kPacks) + mcu + QStringLiteral("_sim.json");
            return SimFixtureWriter::writeTemplate(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES)
                                                           + QLatin1Char('/') + pic
                                                           + QStringLiteral(".json"),
                                                   path(kPacks), kPassPhrase, &written, error)
                    && (pic32 ? m_familyParts.installPic32(core, configuration, error)
                              : m_familyParts.installPic(core, configuration, error));
        }
        const QString partFile = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/attinysim-u1.json");
        const QJsonObject pack
                = QJsonDocument::fromJson(readFile(partFile)).object().value("pack").toObject();
        if (!writeFile(kPacks + mcu + QStringLiteral(".json"),
                       PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase))
            || !writeFile(kPacks + QStringLiteral("regs_updi.json"),
                          readFile(QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/regs_updi.json")))) {
            *error = QStringLiteral("the AVR pack cannot be written");
            return false;
        }
        return m_familyParts.installAvr(core, partFile, error);
    }

    // An image of random bytes at the start of the family part `mcu`'s program flash, big
    // enough for a write and a read-back of many exchanges, as Intel HEX; every fourth byte of a
    // PIC24 image is the phantom byte, 0.
    static QByteArray familyImageHex(const QString &mcu)
    {
        QByteArray image = randomBytes(0x800, 5);
        for (int i = 3; mcu.startsWith(QLatin1String("PIC24")) && i < image.size(); i += 4)
            image[i] = '\0';
        return flashHex(image, mcu.startsWith(QLatin1String("PIC32")) ? 0x1D00 : 0);
    }

    // The program flash of the family part `mcu`, installed last, as the part holds it: the
    // program memory's cells of a PIC, the flash bytes of an AVR.
    QVector<quint32> familyFlash(const QString &mcu)
    {
        QVector<quint32> cells;
        if (mcu.startsWith(QLatin1String("PIC"))) {
            m_familyParts.pic()->withModel([&](SimIcspModel &model) {
                cells = model.memory().cells(SimPicPartConfig::RegionKind::Program);
            });
        } else {
            const QByteArray bytes = m_familyParts.avr()->withChip([](SimAvrChip &chip) {
                const SimAvrMemory &flash = chip.memory(SimAvrChip::Memory::Flash);
                return flash.read(0, flash.size());
            });
            for (const char byte : bytes)
                cells.append(quint8(byte));
        }
        return cells;
    }

    // A firmware of `count` cells at the start of the flash of the family part `mcu`, set in
    // place.
    void setFamilyFirmware(const QString &mcu, int count)
    {
        if (mcu.startsWith(QLatin1String("PIC"))) {
            m_familyParts.pic()->withModel([&](SimIcspModel &model) {
                QVector<quint32> cells
                        = model.memory().cells(SimPicPartConfig::RegionKind::Program);
                for (int i = 0; i < count && i < cells.size(); ++i)
                    cells[i] = quint32(i * 7 + 1) & 0xFF;
                model.memory().setCells(SimPicPartConfig::RegionKind::Program, cells);
            });
        } else {
            m_familyParts.avr()->withChip([&](SimAvrChip &chip) {
                QByteArray bytes(count, '\0');
                for (int i = 0; i < count; ++i)
                    bytes[i] = char(i * 7 + 1);
                chip.memory(SimAvrChip::Memory::Flash).fill(0, bytes);
                return 0;
            });
        }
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
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.7"));
        m_familyProbe = m_host.startProbe(SimProbeSettings(), endpoint, &error);
        QVERIFY2(m_familyProbe, qPrintable(error));
        SimGenericPortCommands::install(m_familyProbe->core());

        QVERIFY2(SimPartDescription::fromFile(kArmData + QStringLiteral("/parts/simstm32.json"),
                                              m_part, &error),
                 qPrintable(error));

        // The part's pack with its flash algorithm beside it, and algorithm files too short to
        // hold a descriptor, for packs that name them.
        QJsonObject pack
                = QJsonDocument::fromJson(readFile(kArmData + "/packs/STM32SIM64.json")).object();
        QVERIFY(writeFile(kPacks + "STM32SIM64.json",
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));
        const QByteArray algorithm = readFile(kArmData + "/packs/simstm32_algo.bin");
        QVERIFY(writeFile(kPacks + "simstm32_algo.bin", algorithm));
        QVERIFY(writeFile(kPacks + "short_algo.bin", algorithm.left(0x100)));
        QVERIFY(writeFile(kPacks + "empty_algo.bin", QByteArray()));

        // A part of a vendor no family of this engine serves.
        pack[QStringLiteral("Name")] = QStringLiteral("SIMACME");
        pack[QStringLiteral("Vendor")] = QStringLiteral("Acme");
        QVERIFY(writeFile(kPacks + "SIMACME.json",
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));

        QVERIFY(writeFile(QStringLiteral("firmware.hex"),
                          readFile(kArmData + "/firmware/simstm32_firmware.hex")));
        QVERIFY(writeFile(QStringLiteral("random1.hex"), flashHex(randomBytes(0x2000, 1))));
        QVERIFY(writeFile(QStringLiteral("random2.hex"), flashHex(randomBytes(0x2000, 2))));
    }

    void init()
    {
        // A fresh part for every test, and a program that finds the probe only through the
        // address it is given: the broadcast goes to a loopback address where nothing answers.
        m_arm = SimArmAdapterCommands::install(m_probe->core(), m_part);
        m_probe->core().clearFaults();
        setBroadcast(QStringLiteral("127.0.0.1"));
        // Generous: these bound only a probe that never answers, which the cases that test it set
        // themselves; on a loaded machine one exchange with the simulated part, whose flash
        // algorithm runs on an emulated core, can take many seconds.
        setLinkTimeouts(kGenerousConnectMs, kGenerousExchangeMs);
        setOperationOptions(QStringLiteral("Erase and unlock"), QStringLiteral("Readback"));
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
              "Erase Type: Erase and unlock (1), Verify Type: Readback (1), Verify after Write: "
              "Enabled (1)",
              "CheckImageFile: 0 Operation successful.", "EraseChipMass: 0 Operation successful.",
              "progress: 100%", "WriteChip: 0 Operation successful.",
              "VerifyChip: 0 Operation successful.", "verified: yes",
              "UploadMemBufferFromTarget: 0 Operation successful.",
              "  08000000: 00 50 00 20 41 00 00 08 cd 00 00 08 cd 00 00 08",
              "DisconnectFromTarget: 0 Operation successful.",
              "LockTargetInterface(0): 0 Operation successful.",
              "DisconnectDevice: 0 Operation successful."})
            QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(line + ("\n---\n" + output)));
        // The probe found, as a user reads it; the engine's record stays inside.
        QVERIFY2(lines.contains(QStringLiteral("  0: BRISKTAP, serial SIM00001, ")
                                + probeAddress()),
                 qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String(":=<")), qPrintable(output));
        // Qt has nothing to complain of: the engine used from a thread Qt does not run starts no
        // timer there, and its own threads run their events without an application object.
        QVERIFY2(m_errors.trimmed().isEmpty(), qPrintable(m_errors));
        QCOMPARE(exitCode, 0);

        // The part's flash holds the image as the cross toolchain's objcopy wrote it.
        const QByteArray binary = readFile(kArmData + "/firmware/simstm32_firmware.bin");
        QVERIFY(!binary.isEmpty());
        QCOMPARE(flash().left(binary.size()), binary);
    }

    // A second programming over the first leaves the second image, whatever the erase type; the
    // erase leaves the flash the image does not cover erased too, within what it erases.
    void eachRunLeavesItsImage_data()
    {
        QTest::addColumn<QString>("eraseType");
        QTest::addColumn<QString>("verifyType");
        QTest::addColumn<int>("erasedFrom");
        QTest::addColumn<QString>("eraseStep");
        QTest::newRow("erase and unlock") << "Erase and unlock" << "Readback" << kFlashSize
                                          << "EraseChipMass";
        QTest::newRow("mass erase, CRC") << "Mass erase" << "CRC" << kFlashSize << "EraseChipMass";
        // The image lies within the first two sectors of 4 KiB.
        QTest::newRow("sector erase") << "Sector erase" << "Readback" << 0x2000
                                      << "EraseChipBySector";
    }

    void eachRunLeavesItsImage()
    {
        QFETCH(QString, eraseType);
        QFETCH(QString, verifyType);
        QFETCH(int, erasedFrom);
        QFETCH(QString, eraseStep);
        setOperationOptions(eraseType, verifyType);
        QStringList lines;
        for (const auto &[image, seed] : {std::pair{"random1.hex", 1}, {"random2.hex", 2}}) {
            int exitCode = -2;
            lines = run(QLatin1String(image), exitCode);
            const QByteArray bytes = randomBytes(0x2000, quint32(seed));
            const QByteArray contents = flash();
            QCOMPARE(contents.left(bytes.size()), bytes);
            QCOMPARE(contents.mid(bytes.size(), erasedFrom - bytes.size()),
                     QByteArray(erasedFrom - bytes.size(), char(0xFF)));
            QVERIFY2(lines.contains(QStringLiteral("verified: yes")),
                     qPrintable(lines.join(QLatin1Char('\n'))));
            QCOMPARE(exitCode, 0);
        }
        QVERIFY2(lines.contains(eraseStep + QStringLiteral(": 0 Operation successful.")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // A step of many pieces reports its progress as it goes, rising, up to its end, which it
    // reports once.
    void stepsReportTheirProgress_data()
    {
        QTest::addColumn<QString>("after"); // the line before the step's progress
        QTest::addColumn<QString>("step");
        QTest::newRow("read-back verify") << "WriteChip:" << "VerifyChip:";
        QTest::newRow("read-back") << "verified:" << "UploadMemBufferFromTarget:";
    }

    void stepsReportTheirProgress()
    {
        QFETCH(QString, after);
        QFETCH(QString, step);
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("random1.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        const QList<int> percents = progressBetween(lines, after, step);
        QVERIFY2(percents.size() >= 3, qPrintable(output));
        QVERIFY2(std::is_sorted(percents.cbegin(), percents.cend()), qPrintable(output));
        QVERIFY(std::any_of(percents.cbegin(), percents.cend(),
                            [](int percent) { return percent > 0 && percent < 100; }));
        QCOMPARE(percents.last(), 100);
        QVERIFY2(percents.count(100) == 1, qPrintable(output));
        QCOMPARE(exitCode, 0);
    }

    // The operation options are shown before the erase begins, which can take long: the
    // simulated part looks at what the program has written when the erase reaches it.
    void optionsAreShownBeforeTheErase()
    {
        const QString written = path(QStringLiteral("stdout.txt"));
        QByteArray atErase;
        std::atomic_bool first{true};
        m_arm->withTarget([&atErase, &first, written](SimArmTarget &t) {
            t.flashController().setEraseHook([&atErase, &first, written](quint32) {
                if (first.exchange(false))
                    atErase = readFile(written);
            });
            return 0;
        });
        int exitCode = -2;
        m_standardOutputFile = written;
        const QStringList lines = run(QStringLiteral("random1.hex"), exitCode);
        m_standardOutputFile.clear();
        m_arm->withTarget([](SimArmTarget &t) {
            t.flashController().setEraseHook({});
            return 0;
        });
        QCOMPARE(exitCode, 0);
        QVERIFY2(atErase.contains("\nErase Type: Erase and unlock (1), Verify Type: Readback (1), "
                                  "Verify after Write: Enabled (1)\n"),
                 atErase.constData());
        QVERIFY2(!atErase.contains("EraseChipMass"), atErase.constData());
        QVERIFY2(lines.contains(QStringLiteral("EraseChipMass: 0 Operation successful.")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // A probe that stops answering is named once, with its address and the time it was waited
    // for: not as a refused password, and without more steps that wait for it and blame the
    // target.
    void probeThatStopsAnswering_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("step");
        // At least the wait the link makes (the first answer's 1 s, an exchange's 2 s): once an
        // exchange went unanswered, the operation asks the probe nothing more.
        QTest::addColumn<int>("leastSeconds");
        QTest::newRow("at the login") << "login" << "ConnectDevice" << 1;
        QTest::newRow("during the erase") << "erase" << "EraseChipMass" << 2;
        QTest::newRow("during the write") << "write" << "WriteChip" << 2;
    }

    void probeThatStopsAnswering()
    {
        QFETCH(QString, when);
        QFETCH(QString, step);
        QFETCH(int, leastSeconds);
        setLinkTimeouts(1000, 2000);
        ProbeSimCore &core = m_probe->core();
        SimFault silence;
        silence.kind = SimFault::Kind::DropReply;
        silence.count = -1;
        std::atomic_bool once{true};
        if (when != QLatin1String("login")) {
            // The probe falls silent once the erase begins or the first page is programmed: the
            // hook runs while the probe handles the request that erased or programmed, and from
            // that request's reply on nothing answers, however fast or slow the program runs.
            silence.filter = SimRequestFilter::any();
            m_arm->withTarget([&core, &once, silence, when](SimArmTarget &t) {
                const auto fallSilent = [&core, &once, silence](quint32) {
                    if (once.exchange(false))
                        core.injectFault(silence);
                };
                if (when == QLatin1String("erase"))
                    t.flashController().setEraseHook(fallSilent);
                else
                    t.flashController().setProgramHook(fallSilent);
                return 0;
            });
        } else {
            silence.filter = SimRequestFilter::control(1, 4);
            core.injectFault(silence);
        }
        int exitCode = -2;
        QElapsedTimer took;
        took.start();
        const QStringList lines = run(QStringLiteral("random1.hex"), exitCode);
        const qint64 tookSeconds = took.elapsed() / 1000;
        m_arm->withTarget([](SimArmTarget &t) {
            t.flashController().setProgramHook({});
            t.flashController().setEraseHook({});
            return 0;
        });
        core.clearFaults();
        const QString output = lines.join(QLatin1Char('\n'));
        // The time the text gives is the time the probe was waited for: no less than the link's
        // waits, no more than the whole run took.
        const QRegularExpression named(
                QStringLiteral("^%1: 41 The brisktap device at 127\\.0\\.0\\.5:%2 does not answer "
                               "\\(no reply within (\\d+) s\\)\\.$")
                        .arg(step)
                        .arg(m_probe->debugPort()));
        const QStringList namedLines = lines.filter(named);
        QVERIFY2(namedLines.size() == 1, qPrintable(output));
        const int waited = named.match(namedLines.first()).captured(1).toInt();
        QVERIFY2(waited >= leastSeconds && waited <= tookSeconds,
                 qPrintable(QStringLiteral("%1 s named, %2 s at least, %3 s in all")
                                    .arg(waited)
                                    .arg(leastSeconds)
                                    .arg(tookSeconds)));
        QCOMPARE(output.count(QLatin1String("does not answer")), 1);
        for (const char *misleading : {"WiFi", "DisconnectFromTarget", "LockTargetInterface(0)",
                                       "VerifyChip"})
            QVERIFY2(!output.contains(QLatin1String(misleading)), qPrintable(output));
        if (when != QLatin1String("login"))
            QVERIFY2(lines.contains(QStringLiteral("DisconnectDevice: 0 Operation successful.")),
                     qPrintable(output));
        QCOMPARE(exitCode, 41);
    }

    // The families whose targets do not answer the debug read in a programming connection are
    // read back through the chip read too, and with no READ-ADDRESS given from where the part's
    // program memory starts (0 on these parts; 0x08000000, an STM32's, is no address of theirs):
    // the run ends 0 with the image in flash, and the bytes shown are the part's.
    void otherFamiliesProgramAndReadBack_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("cellBytes"); // the image's bytes per program memory cell
        QTest::addColumn<QString>("readAddress"); // empty: none given
        QTest::newRow("PIC18") << "PIC18F2SIM" << 1 << "";
        // Each instruction word in four image bytes, the last one (the phantom byte) 0.
        QTest::newRow("PIC24") << "PIC24FJ3SIM" << 4 << "";
        QTest::newRow("AVR over UPDI") << "ATtinySIM-U1" << 1 << "";
        QTest::newRow("PIC18, the address given") << "PIC18F2SIM" << 1 << "0";
    }

    void otherFamiliesProgramAndReadBack()
    {
        QFETCH(QString, mcu);
        QFETCH(int, cellBytes);
        QFETCH(QString, readAddress);
        QString error;
        QVERIFY2(installFamilyPart(mcu, &error), qPrintable(error));
        QByteArray image = randomBytes(0x100, 7);
        for (int i = 3; cellBytes == 4 && i < image.size(); i += 4)
            image[i] = '\0';
        QByteArray hex;
        for (int offset = 0; offset < image.size(); offset += 16)
            hex += LoopbackHost::hexRecord(0, uint16_t(offset), image.mid(offset, 16));
        QVERIFY(writeFile(QStringLiteral("family.hex"),
                          hex + LoopbackHost::hexRecord(1, 0, QByteArray())));

        int exitCode = -2;
        QStringList arguments{QStringLiteral("127.0.0.7:%1:%2")
                                      .arg(m_familyProbe->udpPort())
                                      .arg(m_familyProbe->debugPort()),
                              mcu, path(QStringLiteral("family.hex"))};
        if (!readAddress.isEmpty())
            arguments << readAddress;
        const QStringList lines = run(arguments, exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("verified: yes")), qPrintable(output));
        QVERIFY2(lines.contains(
                         QStringLiteral("UploadMemBufferFromTarget: 0 Operation successful.")),
                 qPrintable(output));
        QCOMPARE(exitCode, 0);

        // The part holds the image: each cell the image's bytes for it, the phantom byte left out.
        const QVector<quint32> cells = familyFlash(mcu);
        const int count = int(image.size()) / cellBytes;
        QVERIFY(cells.size() >= count);
        QByteArray flashed;
        for (int i = 0; i < count; ++i) {
            for (int b = 0; b < cellBytes; ++b)
                flashed.append(b < 3 ? char(cells.at(i) >> (8 * b)) : '\0');
        }
        QCOMPARE(flashed, image);
        // The bytes shown are the part's, from the start of its program memory.
        QVERIFY2(lines.contains(QStringLiteral("  00000000: ") + flashed.left(16).toHex(' ')),
                 qPrintable(output));
        QCOMPARE(lines.contains(QStringLiteral("GetCodeStartAddress: 0 Operation successful.")),
                 readAddress.isEmpty());
    }

    // A target supply outside the part's range, as a 5 V supply left from a part that needs it
    // gives an AVR part of 1.6 V to 3.6 V: the connect ends with the engine's 10, and a note says
    // the voltage and the part's range; nothing is erased.
    void wrongTargetVoltageSaysWhy()
    {
        // A probe of its own: the supply reading of the family probe follows the parts the other
        // cases put behind it.
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.8"));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        QString error;
        SimNetworkProbe *probe = m_host.startProbe(SimProbeSettings(), endpoint, &error);
        QVERIFY2(probe, qPrintable(error));
        SimGenericPortCommands::install(probe->core());
        SimFamilyParts parts;
        ProbeSimCore &core = probe->core();
        const QString mcu = QStringLiteral("ATxmegaSIM-P");
        const QString partFile = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/atxmegasim-p.json");
        const QJsonObject pack
                = QJsonDocument::fromJson(readFile(partFile)).object().value("pack").toObject();
        QVERIFY(writeFile(kPacks + mcu + QStringLiteral(".json"),
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));
        QVERIFY(writeFile(kPacks + QStringLiteral("regs_xmega.json"),
                          readFile(QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/regs_xmega.json"))));
        QVERIFY2(parts.installAvr(core, partFile, &error), qPrintable(error));
        QVERIFY(writeFile(QStringLiteral("xmega.hex"),
                          LoopbackHost::hexRecord(0, 0, randomBytes(16, 9))
                                  + LoopbackHost::hexRecord(1, 0, QByteArray())));

        core.setExternalSupply(true, 5.0f);
        int exitCode = -2;
        const QStringList lines
                = run({QStringLiteral("127.0.0.8:%1:%2")
                               .arg(probe->udpPort())
                               .arg(probe->debugPort()),
                       mcu, path(QStringLiteral("xmega.hex")), QStringLiteral("0")},
                      exitCode);
        m_host.stopProbe(probe);
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral(
                         "ConnectToTarget: 10 Wrong target voltage. Check power settings.")),
                 qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("note: the target voltage 5.00 V is outside the "
                                               "part's range of 1.60 V to 3.60 V")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("Erase")), qPrintable(output));
        QCOMPARE(exitCode, 10);
    }

    // An image with no data for the part is refused by the engine's check before the probe is
    // looked for, on the parts whose images the engine gives default configuration words or
    // fuses as on any other; the firmware in flash stays.
    void imageWithoutDataLeavesTheFlash_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::newRow("PIC18") << "PIC18F2SIM";
        QTest::newRow("PIC24") << "PIC24FJ3SIM";
        QTest::newRow("AVR over UPDI") << "ATtinySIM-U1";
    }

    void imageWithoutDataLeavesTheFlash()
    {
        QFETCH(QString, mcu);
        QString error;
        QVERIFY2(installFamilyPart(mcu, &error), qPrintable(error));
        setFamilyFirmware(mcu, 0x100);
        const QVector<quint32> before = familyFlash(mcu);
        QVERIFY(!before.isEmpty());
        QVERIFY(writeFile(QStringLiteral("empty.hex"),
                          LoopbackHost::hexRecord(1, 0, QByteArray())));

        int exitCode = -2;
        const QStringList lines
                = run({QStringLiteral("127.0.0.7:%1:%2")
                               .arg(m_familyProbe->udpPort())
                               .arg(m_familyProbe->debugPort()),
                       mcu, path(QStringLiteral("empty.hex")), QStringLiteral("0")},
                      exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral(
                         "CheckImageFile: 160 Passed target image file is not valid.")),
                 qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("  ") + path(QStringLiteral("empty.hex"))
                                + QStringLiteral(": the file holds no data for this part")),
                 qPrintable(output));
        for (const char *step : {"Scan_GetDevices", "ConnectDevice", "EraseChip", "WriteChip"})
            QVERIFY2(!output.contains(QLatin1String(step)), qPrintable(output));
        QCOMPARE(exitCode, 160);
        QCOMPARE(familyFlash(mcu), before);
    }

    // The read-back shows what the part's memories hold and nothing else: an address outside
    // them is refused, before the probe is looked for, with the memories the part has; a range
    // that runs past their end shows the bytes up to the end and says where it stopped.
    void readBackShowsOnlyThePartsMemory_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QStringList>("expected");
        const QString memories = QStringLiteral("CODE from 0x08000000 to 0x0800ffff");
        const auto refused = [&memories](const char *address) {
            return QStringList{QStringLiteral("CheckReadRange: 1 Operation failed."),
                               QStringLiteral("  %1 lies outside the memories of STM32SIM64: %2")
                                       .arg(QLatin1String(address), memories)};
        };
        QTest::newRow("RAM") << "0x20000000" << 1 << refused("0x20000000");
        QTest::newRow("top of the address space") << "0xFFFFFFF8" << 1 << refused("0xfffffff8");
        QTest::newRow("runs past the end of the flash")
                << "0x0800FFF8" << 0
                << QStringList{QStringLiteral("CheckReadRange: 0 Operation successful."),
                               QStringLiteral("  0800fff8: ")
                                       + QString::fromLatin1(randomBytes(16, 11).mid(8).toHex(' ')),
                               QStringLiteral("  stopped at 0x08010000: the part's memories end "
                                              "there")};
    }

    void readBackShowsOnlyThePartsMemory()
    {
        QFETCH(QString, address);
        QFETCH(int, exitStatus);
        QFETCH(QStringList, expected);
        // 16 bytes at the end of the flash, so that the bytes shown are the part's own.
        QByteArray hex = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"));
        hex += LoopbackHost::hexRecord(0, 0xFFF0, randomBytes(16, 11));
        QVERIFY(writeFile(QStringLiteral("flash-end.hex"),
                          hex + LoopbackHost::hexRecord(1, 0, QByteArray())));
        int exitCode = -2;
        const QStringList lines = run({probeAddress(), QStringLiteral("STM32SIM64"),
                                       path(QStringLiteral("flash-end.hex")), address},
                                      exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        for (const QString &line : expected)
            QVERIFY2(lines.contains(line), qPrintable(line + "\n---\n" + output));
        if (exitStatus != 0) {
            for (const char *step : {"Scan_GetDevices", "ConnectDevice", "GetFromMemBuffer"})
                QVERIFY2(!output.contains(QLatin1String(step)), qPrintable(output));
            QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
        } else {
            QVERIFY2(lines.contains(QStringLiteral("verified: yes")), qPrintable(output));
        }
        QCOMPARE(exitCode, exitStatus);
    }

    // A probe whose link closes under a step, as a probe switched off then does: the step ends
    // with the link's status, a note says the probe stopped answering and what to do, and no
    // later step adds a failure of its own.
    void probeLostUnderAStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("the erase") << "EraseChipMass";
        QTest::newRow("the write") << "WriteChip";
        QTest::newRow("the read-back") << "UploadMemBufferFromTarget";
    }

    void probeLostUnderAStep()
    {
        QFETCH(QString, step);
        ProbeSimCore &core = m_probe->core();
        SimFault lost;
        lost.kind = SimFault::Kind::CloseConnection;
        lost.filter = SimRequestFilter::any();
        lost.count = -1;
        std::atomic_bool once{true};
        // Runs on the simulation's thread while the probe handles the request of the step: from
        // then on the probe closes every link.
        const auto loseLink = [&core, &once, lost](quint32) {
            if (once.exchange(false))
                core.injectFault(lost);
        };
        if (step == QLatin1String("UploadMemBufferFromTarget")) {
            // The read-back is the first access of the debugger to the flash once the verify is
            // off.
            QSettings store(path(QStringLiteral("config/Quillforge/BRISKTAP Suite.conf")),
                            QSettings::IniFormat);
            store.setValue(QStringLiteral("TargetOptionsOperationARM/Verify after Write"),
                           QStringLiteral("Disabled"));
        }
        m_arm->withTarget([&step, loseLink](SimArmTarget &t) {
            if (step == QLatin1String("EraseChipMass")) {
                t.flashController().setEraseHook(loseLink);
            } else if (step == QLatin1String("WriteChip")) {
                t.flashController().setProgramHook(loseLink);
            } else {
                SimMemAp &ap = t.memAp();
                ap.setBusAccessAllowed([&ap, loseLink] {
                    if (ap.tar() >= kFlash && ap.tar() < kFlash + kFlashSize)
                        loseLink(ap.tar());
                    return true;
                });
            }
            return 0;
        });
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("random1.hex"), exitCode);
        m_arm->withTarget([](SimArmTarget &t) {
            t.flashController().setEraseHook({});
            t.flashController().setProgramHook({});
            t.memAp().setBusAccessAllowed({});
            return 0;
        });
        core.clearFaults();
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(step + QStringLiteral(": 33 Connecting to device failed.")),
                 qPrintable(output));
        QCOMPARE(output.count(QLatin1String("note: the probe stopped answering: check that it is "
                                            "on and reachable, then run this program again")),
                 1);
        // The one failure is the step's.
        const QRegularExpression failure(QStringLiteral("^[A-Za-z_()0-9]+: [1-9][0-9]* "));
        QCOMPARE(lines.filter(failure), QStringList{step + ": 33 Connecting to device failed."});
        for (const char *later : {"DisconnectFromTarget", "LockTargetInterface(0)"})
            QVERIFY2(!output.contains(QLatin1String(later)), qPrintable(output));
        QCOMPARE(exitCode, 33);
    }

    // A verify that finds the flash different from the image ends the program with the engine's
    // verify failure.
    void failedVerifyIsAFailure()
    {
        m_arm->withTarget([](SimArmTarget &t) {
            t.flashController().corruptNextProgramAt(kFlash + 0x10);
            return 0;
        });
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode);
        QVERIFY2(lines.contains(QStringLiteral("VerifyChip: 0 Operation successful.")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("verified: no")));
        QVERIFY(lines.contains(QStringLiteral("DisconnectDevice: 0 Operation successful.")));
        QCOMPARE(exitCode, 58);
    }

    // The part behind the probe answers with the pack's identity but has its flash at 0 and
    // nothing at the pack's 0x08000000, where the image lies: the part's flash controller refuses
    // every page the algorithm hands it. The write fails with its own status and says why,
    // whether a verify would follow or not; nothing says the image is in flash.
    void partWithoutFlashWhereThePackSays_data()
    {
        QTest::addColumn<QString>("verifyAfterWrite");
        QTest::newRow("verify on") << "Enabled";
        QTest::newRow("verify off") << "Disabled";
    }

    void partWithoutFlashWhereThePackSays()
    {
        QFETCH(QString, verifyAfterWrite);
        SimPartDescription part;
        QString error;
        QVERIFY2(SimPartDescription::fromFile(kArmData + QStringLiteral("/parts/simcm4.json"),
                                              part, &error),
                 qPrintable(error));
        m_arm = SimArmAdapterCommands::install(m_probe->core(), part);
        setOperationOptions(QStringLiteral("Mass erase"), QStringLiteral("Readback"),
                            verifyAfterWrite);
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        const int write = lines.indexOf(QStringLiteral("WriteChip: 59 Programming memory to "
                                                       "target failed."));
        QVERIFY2(write >= 0, qPrintable(output));
        QVERIFY2(lines.value(write + 1).startsWith(
                         QLatin1String("note: the flash algorithm reported error 2 programming ")),
                 qPrintable(output));
        QVERIFY2(lines.value(write + 1).endsWith(QLatin1String(" bytes at 0x08000000")),
                 qPrintable(output));
        for (const char *never : {"VerifyChip", "verified:", "UploadMemBufferFromTarget"})
            QVERIFY2(!output.contains(QLatin1String(never)), qPrintable(output));
        QVERIFY(lines.contains(QStringLiteral("DisconnectDevice: 0 Operation successful.")));
        QCOMPARE(exitCode, 59);
    }

    // A probe that sends each reply twice: the double arrives where the next request's reply is
    // awaited. The step that meets it fails as a bad reply from the probe and says what was
    // wrong with the reply; nothing takes it for the part's answer.
    void probeThatRepeatsItsReplies()
    {
        m_probe->core().injectFault(
                {SimFault::Kind::DuplicateReply, 0, SimRequestFilter::any(), -1});
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode);
        m_probe->core().clearFaults();
        const QString output = lines.join(QLatin1Char('\n'));
        const QRegularExpression failure(QStringLiteral("^[A-Za-z_()0-9]+: [1-9][0-9]* "));
        const QStringList failed = lines.filter(failure);
        QVERIFY2(!failed.isEmpty(), qPrintable(output));
        QVERIFY2(failed.first().endsWith(QLatin1String(": 32 Communicating with device failed.")),
                 qPrintable(output));
        const QString note = lines.value(lines.indexOf(failed.first()) + 1);
        QVERIFY2(note.startsWith(QLatin1String("note: a bad reply from the probe: ")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("stopped answering")), qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("verified: yes")), qPrintable(output));
        QCOMPARE(exitCode, 32);
    }

    // The target's own failures come out as the engine's codes for the operations, and end the
    // procedure there.
    void targetFailuresAsTheEnginesCodes()
    {
        // The upper half of the flash refuses to be erased (an unlock would lift that).
        setOperationOptions(QStringLiteral("Mass erase"), QStringLiteral("Readback"));
        m_arm->withTarget([](SimArmTarget &t) {
            t.flashController().setWriteProtectedRange(kFlash + kFlashSize / 2,
                                                       kFlash + kFlashSize);
            return 0;
        });
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("ConnectToTarget: 0 Operation successful.")),
                 qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("EraseChipMass: 60 Mass erase failed.")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("WriteChip")), qPrintable(output));
        QVERIFY(lines.contains(QStringLiteral("DisconnectFromTarget: 0 Operation successful.")));
        QCOMPARE(exitCode, 60);
    }

    // An image the part cannot take whole is refused by the engine's check before the probe is
    // asked, with the engine's reason; the flash keeps what it held.
    void unusableImageLeavesTheFlash_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QByteArray>("content");

        // Line 5 of the file has a checksum one too high.
        QByteArray damaged = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"));
        for (int line = 2; line <= 6; ++line)
            damaged += LoopbackHost::hexRecord(0, uint16_t(16 * (line - 2)),
                                               QByteArray(16, char(line)), line == 5 ? 1 : 0);
        damaged += LoopbackHost::hexRecord(1, 0, QByteArray());
        const QByteArray fifth = damaged.split('\n').at(4).trimmed();
        const int given = fifth.right(2).toInt(nullptr, 16);
        const auto hex2 = [](int value) {
            return QStringLiteral("0x")
                    + QString::number(value, 16).rightJustified(2, '0').toUpper();
        };
        QTest::newRow("checksum error on line 5")
                << "line5.hex" << 160
                << QStringLiteral("line 5: checksum %1, expected %2")
                           .arg(hex2(given), hex2((given - 1) & 0xFF))
                << damaged;

        // 16 KiB longer than the flash, erased bytes among them at both ends: every byte past
        // its end is counted.
        QByteArray longer = randomBytes(kFlashSize + 0x4000, 3);
        longer[kFlashSize] = char(0xFF);
        longer[longer.size() - 1] = char(0xFF);
        const qsizetype count = 0x4000;
        const qsizetype first = 0;
        const qsizetype last = 0x3FFF;
        QByteArray longerHex = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"));
        for (int offset = 0; offset < longer.size(); offset += 16) {
            if (offset % 0x10000 == 0 && offset != 0)
                longerHex += LoopbackHost::hexRecord(
                        4, 0, QByteArray::fromHex(QByteArray::number(0x0800 + offset / 0x10000, 16)
                                                          .rightJustified(4, '0')));
            longerHex += LoopbackHost::hexRecord(0, uint16_t(offset), longer.mid(offset, 16));
        }
        longerHex += LoopbackHost::hexRecord(1, 0, QByteArray());
        QTest::newRow("16 KiB longer than the flash")
                << "longer.hex" << 160
                << QStringLiteral("%1 bytes of the file lie outside every memory section of the "
                                  "part, from 0x%2 to 0x%3")
                           .arg(count)
                           .arg(kFlash + kFlashSize + first, 8, 16, QLatin1Char('0'))
                           .arg(kFlash + kFlashSize + last, 8, 16, QLatin1Char('0'))
                << longerHex;

        // One byte past the flash: said in the singular, as HEX and as a raw binary.
        QByteArray oneByteHex = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0801"));
        oneByteHex += LoopbackHost::hexRecord(0, 0, QByteArray(1, '\x11'));
        oneByteHex += LoopbackHost::hexRecord(1, 0, QByteArray());
        const QString oneByte = QStringLiteral("1 byte of the file lies outside every memory "
                                               "section of the part, at 0x%1")
                                        .arg(kFlash + kFlashSize, 8, 16, QLatin1Char('0'));
        QTest::newRow("one byte past the flash") << "onebyte.hex" << 160 << oneByte << oneByteHex;
        QByteArray oneByteBinary = randomBytes(kFlashSize, 5) + QByteArray(1, '\x11');
        QTest::newRow("one byte past the flash, raw binary")
                << "onebyte.bin" << 160 << oneByte << oneByteBinary;

        QByteArray outside = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("3000"));
        outside += LoopbackHost::hexRecord(0, 0, QByteArray(16, '\x11'));
        outside += LoopbackHost::hexRecord(1, 0, QByteArray());
        QTest::newRow("wholly outside the flash")
                << "outside.hex" << 160
                << "16 bytes of the file lie outside every memory section of the part, from "
                   "0x30000000 to 0x3000000f"
                << outside;
        QTest::newRow("missing file") << "missing.hex" << 161 << "the file does not exist"
                                      << QByteArray();
        QTest::newRow("start address records only")
                << "start-only.hex" << 160
                << "the file holds no data for this part (line 1: a start address record, and "
                   "the file holds no data records)"
                << LoopbackHost::hexRecord(5, 0, QByteArray::fromHex("08000041"))
                        + LoopbackHost::hexRecord(1, 0, QByteArray());

        // An ELF file, as gdb is handed one, is refused and not written as raw bytes: made from
        // a HEX file by the toolchain's objcopy.
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        if (!objcopy.isEmpty()) {
            QProcess process;
            process.start(objcopy, {QStringLiteral("-I"), QStringLiteral("ihex"),
                                    QStringLiteral("-O"), QStringLiteral("elf32-little"),
                                    path(QStringLiteral("random1.hex")),
                                    path(QStringLiteral("firmware.elf"))});
            if (process.waitForFinished(30000) && process.exitCode() == 0) {
                QTest::newRow("ELF file")
                        << "firmware.elf" << 160
                        << "an ELF file, not a raw binary image: convert it, e.g. `objcopy -O "
                           "ihex firmware.elf firmware.hex`"
                        << readFile(path(QStringLiteral("firmware.elf")));
            }
        }
    }

    void unusableImageLeavesTheFlash()
    {
        QFETCH(QString, image);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QByteArray, content);
        if (!content.isEmpty())
            QVERIFY(writeFile(image, content));
        int exitCode = -2;
        run(QStringLiteral("firmware.hex"), exitCode);
        QCOMPARE(exitCode, 0);
        const QByteArray before = flash();

        const QStringList lines = run(image, exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        const QString statusText = status == 160
                ? QStringLiteral("Passed target image file is not valid.")
                : QStringLiteral("Can't open target image file.");
        QVERIFY2(
                lines.contains(QStringLiteral("CheckImageFile: %1 %2").arg(status).arg(statusText)),
                qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("  ") + path(image) + QStringLiteral(": ") + reason),
                 qPrintable(output));
        // Bytes of the file that the part has no room for are told once on standard error too,
        // in the line that says the image is refused.
        if (reason.contains(QLatin1String(" of the file li"))) {
            const QStringList told = m_errors.split(QLatin1Char('\n'))
                                             .filter(QStringLiteral(" of the file li"));
            QVERIFY2(told.size() == 1 && told.first().contains(QLatin1String("refused"))
                             && told.first().contains(reason),
                     qPrintable(m_errors));
        }
        // Refused before the probe is even looked for.
        for (const char *step : {"Scan_GetDevices", "ConnectDevice", "EraseChip", "WriteChip"})
            QVERIFY2(!output.contains(QLatin1String(step)), qPrintable(output));
        QCOMPARE(exitCode, status);
        QCOMPARE(flash(), before);
    }

    // A run whose target cannot be made stores nothing: a later run uses the options the user
    // (or the part) set. On a fresh profile the part's first erase type is "Erase and unlock".
    void failedTargetStoresNothing()
    {
        const QString settings = path(QStringLiteral("config/Quillforge/BRISKTAP Suite.conf"));
        QFile::remove(settings);
        int exitCode = -2;
        QStringList lines = run(QStringLiteral("firmware.hex"), exitCode,
                                QStringLiteral("NOSUCHMCU"));
        QCOMPARE(exitCode, 63);
        QVERIFY2(!QFile::exists(settings), qPrintable(QString::fromUtf8(readFile(settings))));

        lines = run(QStringLiteral("random1.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("Erase Type: Erase and unlock (1), Verify Type: "
                                               "Readback (1), Verify after Write: Enabled (1)")),
                 qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("EraseChipMass: 0 Operation successful.")),
                 qPrintable(output));
        QCOMPARE(exitCode, 0);
    }

    // Status 63 names its cause: the pack missing where the engine looks, the pass phrase
    // missing, or no family for a part whose pack was read; a packs folder the system cannot
    // reach says why, on a note line that holds the whole reason however long the path is.
    void unsupportedTargetSaysWhy_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QByteArray>("passPhrase");
        QTest::addColumn<QString>("dataHome"); // empty: the test's own
        QTest::addColumn<QString>("note");
        QTest::newRow("no pack") << "NOSUCHMCU" << kPassPhrase << QString()
                                 << "note: no pack for NOSUCHMCU in " + path(kPacks).chopped(1);
        QTest::newRow("no pass phrase")
                << "STM32SIM64" << QByteArray() << QString()
                << "note: the pack pass phrase is missing, or is not 16 printable ASCII "
                   "characters (store it once with `brisktap-packtool --store-pass-phrase`, or "
                   "set BRISKTAP_PACK_PASSPHRASE for one run): the pack "
                        + path(kPacks) + "STM32SIM64.json cannot be read";
        QTest::newRow("no family") << "SIMACME" << kPassPhrase << QString()
                                   << "note: this engine has no target family for SIMACME "
                                      "(architecture \"ARM\", vendor \"Acme\")";
        // Longer than a path may be (4,096 bytes on Linux); it once read as a folder without
        // packs, and the note was cut inside the path.
        QString tooLong = path(QStringLiteral("data"));
        while (tooLong.size() <= 4200)
            tooLong += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        QTest::newRow("packs folder path too long")
                << "STM32SIM64" << kPassPhrase << tooLong
                << "note: no pack for STM32SIM64 in " + tooLong
                        + "/Quillforge/BriskTap/resources/packs: File name too long";
    }

    void unsupportedTargetSaysWhy()
    {
        QFETCH(QString, mcu);
        QFETCH(QByteArray, passPhrase);
        QFETCH(QString, dataHome);
        QFETCH(QString, note);
        m_passPhrase = passPhrase;
        m_dataHome = dataHome;
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode, mcu);
        m_passPhrase = kPassPhrase;
        m_dataHome.clear();
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("CreateTarget: 63 Selected target is unsupported.")),
                 qPrintable(output));
        QVERIFY2(lines.contains(note), qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("Scan_GetDevices")), qPrintable(output));
        QCOMPARE(exitCode, 63);
    }

    // A pack whose memories no part can have, or whose flash algorithm cannot be the file it
    // means, is refused when it is loaded, with the field and its value, before the probe is
    // asked anything: such a size once reached the read-back's allocation and crashed the
    // program.
    void packWithImpossibleSizesIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        const QString tooLarge = QStringLiteral(" is larger than any ARM memory can be (at most "
                                                "0x20000000 bytes)");
        for (const char *size : {"80000000", "F8000000", "FFFFFFFF", "7FFFFFFF"}) {
            QTest::addRow("\"Flash Size\" %s", size)
                    << "Flash Size" << size
                    << "\"Flash Size\" 0x" + QLatin1String(size) + tooLarge;
        }
        QTest::newRow("\"RAM Size\" FFFFFFFF")
                << "RAM Size" << "FFFFFFFF" << "\"RAM Size\" 0xFFFFFFFF" + tooLarge;
        QTest::newRow("flash past the address space")
                << "Base Addr" << "FFFFC000"
                << "\"Flash Size\" 0x00010000 from \"Base Addr\" 0xFFFFC000 lies outside the "
                   "32-bit address space (0x0 to 0xFFFFFFFF)";
        // Once taken as a flash of 0 bytes: the run ended 160, blaming the image.
        for (const char *size : {"-1", "zz", "0"}) {
            QTest::addRow("\"Flash Size\" %s", size)
                    << "Flash Size" << size
                    << "\"Flash Size\" \"" + QLatin1String(size)
                            + "\" is not a positive hexadecimal number";
        }
        QTest::newRow("\"Base Addr\" zz")
                << "Base Addr" << "zz" << "\"Base Addr\" \"zz\" is not a hexadecimal number";
        // Once found only at the erase, after the probe had connected the part.
        for (const char *name : {"/etc/passwd", "../../simstm32_algo.bin"}) {
            QTest::addRow("\"Flash algorithm\" %s", name)
                    << "Flash algorithm" << name
                    << "\"Flash algorithm\" \"" + QLatin1String(name)
                            + "\" is not the name of a file beside the pack";
        }
        QTest::newRow("\"Flash algorithm\" missing")
                << "Flash algorithm" << "absent.bin"
                << "its \"Flash algorithm\" file " + path(kPacks) + "absent.bin is missing";
        // Once made, the probe connected and the part connected: refused only at the erase.
        const QString noAlgorithm = QStringLiteral("it names no \"Flash algorithm\" file, and the "
                                                   "part is programmed through one");
        QTest::newRow("\"Flash algorithm\" left out")
                << "Flash algorithm" << QString() << noAlgorithm;
        QTest::newRow("\"Flash algorithm\" empty")
                << "Flash algorithm" << QStringLiteral("") << noAlgorithm;
        const QString unusable
                = "its \"Flash algorithm\" file " + path(kPacks) + "%1 is unusable: ";
        QTest::newRow("\"Flash algorithm\" of 0 bytes")
                << "Flash algorithm" << "empty_algo.bin"
                << unusable.arg("empty_algo.bin")
                        + "the image of 0 bytes holds no descriptor (it needs 1344)";
        QTest::newRow("\"Flash algorithm\" without its descriptor")
                << "Flash algorithm" << "short_algo.bin"
                << unusable.arg("short_algo.bin")
                        + "the image of 256 bytes holds no descriptor (it needs 1344)";
        QTest::newRow("\"RAM Size\" the algorithm does not fit")
                << "RAM Size" << "500"
                << unusable.arg("simstm32_algo.bin")
                        + "the image [0x20000000, 0x20000540) does not fit the target RAM "
                          "[0x20000000, 0x20000492) below the stack";
        // Read as 0, such a word once let the part be erased and written, and the verify failed.
        const QString fortyDigits(40, QLatin1Char('F'));
        QTest::newRow("\"Empty word\" of 40 digits")
                << "Empty word" << fortyDigits
                << "\"Empty word\" \"" + fortyDigits
                        + "\" is wider than the memory's word (at most 32 bits, 0xFFFFFFFF)";
    }

    void packWithImpossibleSizesIsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        QJsonObject pack
                = QJsonDocument::fromJson(readFile(kArmData + "/packs/STM32SIM64.json")).object();
        QCOMPARE(pack.value(QStringLiteral("Flash Size")).toString(), QStringLiteral("10000"));
        pack[QStringLiteral("Name")] = QStringLiteral("STM32SIM64L");
        if (value.isNull())
            pack.remove(key); // no text at all: the key left out
        else
            pack[key] = value;
        QVERIFY(writeFile(kPacks + "STM32SIM64L.json",
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));

        m_probe->packetLog().clear();
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode,
                                      QStringLiteral("STM32SIM64L"));
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("CreateTarget: 63 Selected target is unsupported.")),
                 qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("note: the MCU pack %1STM32SIM64L.json cannot be "
                                               "used: %2")
                                        .arg(path(kPacks), reason)),
                 qPrintable(output));
        QCOMPARE(exitCode, 63);
        QCOMPARE(m_probe->packetLog().entries().size(), 0);
        QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    }

    // A flash algorithm, or a pack, that other users may change is not run: the part is refused
    // with the file and the way out before the probe is asked anything. The modes are set here,
    // as the temporary folder and the umask would give others.
    void packOthersCanChangeIsRefusedBeforeTheProbe_data()
    {
        QTest::addColumn<QString>("changed"); // in the pack's folder; empty: the folder itself
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sharedGroup"); // given to a group that is no one's private group
        QTest::newRow("algorithm writable by all") << "simstm32_algo.bin" << 0666 << false;
        QTest::newRow("algorithm writable by a shared group")
                << "simstm32_algo.bin" << 0664 << true;
        QTest::newRow("pack writable by others") << "STM32SIM64S.json" << 0646 << false;
        QTest::newRow("pack's folder writable by all") << "" << 0777 << false;
        // The algorithm is a link into a folder of the user's that lies in another user's folder:
        // that user could swap the user's folder for one of theirs while the example runs.
        QTest::newRow("algorithm linked into the user's folder in another user's folder")
                << "ad" << 0755 << false;
    }

    void packOthersCanChangeIsRefusedBeforeTheProbe()
    {
        QFETCH(QString, changed);
        QFETCH(int, mode);
        QFETCH(bool, sharedGroup);
        if (sharedGroup && !FileOwners::canGiveAway())
            QSKIP("giving a file to another group needs root");
        const QString folder = kPacks + QStringLiteral("shared/");
        QJsonObject pack
                = QJsonDocument::fromJson(readFile(kArmData + "/packs/STM32SIM64.json")).object();
        pack[QStringLiteral("Name")] = QStringLiteral("STM32SIM64S");
        QVERIFY(writeFile(folder + "STM32SIM64S.json",
                          PackWriter::encrypt(QJsonDocument(pack).toJson(), kPassPhrase)));
        QVERIFY(writeFile(folder + "simstm32_algo.bin",
                          readFile(kArmData + "/packs/simstm32_algo.bin")));
        const auto setMode = [this](const QString &name, int bits) {
            return ::chmod(QFile::encodeName(path(name)).constData(), mode_t(bits)) == 0;
        };
        QVERIFY(setMode(folder + "STM32SIM64S.json", 0644));
        QVERIFY(setMode(folder + "simstm32_algo.bin", 0644));
        QVERIFY(setMode(folder, 0755));
        QVERIFY(setMode(kPacks, 0755));
        const bool behindOther = changed == "ad";
        if (behindOther) {
            if (!FileOwners::canGiveAway())
                QSKIP("giving a folder to another user needs root");
            QVERIFY(writeFile("ad/v/simstm32_algo.bin",
                              readFile(kArmData + "/packs/simstm32_algo.bin")));
            QVERIFY(QFile::remove(path(folder + "simstm32_algo.bin")));
            QVERIFY(QFile::link(path("ad/v/simstm32_algo.bin"),
                                path(folder + "simstm32_algo.bin")));
            QVERIFY(setMode("ad/v/simstm32_algo.bin", 0644));
            QVERIFY(setMode("ad/v", 0755));
            QVERIFY(FileOwners::setOwner(path("ad"), FileOwners::kOtherUser));
        }
        const auto restore = qScopeGuard([&] {
            if (behindOther) {
                FileOwners::setOwner(path("ad"), ::geteuid());
                QFile::remove(path(folder + "simstm32_algo.bin"));
            }
        });
        QVERIFY(setMode(behindOther ? QStringLiteral("ad") : folder + changed, mode));
        if (sharedGroup)
            QVERIFY(FileOwners::setOwner(path(folder + changed), uid_t(-1),
                                         FileOwners::kSharedGroup));

        m_probe->packetLog().clear();
        const int connections = m_probe->connectionCount();
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode,
                                      QStringLiteral("STM32SIM64S"));
        if (!behindOther)
            QVERIFY(setMode(folder + changed, changed.isEmpty() ? 0755 : 0644));
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("CreateTarget: 63 Selected target is unsupported.")),
                 qPrintable(output));
        const QString file = QDir::cleanPath(path(behindOther ? changed : folder + changed));
        const QString remedy
                = behindOther ? QStringLiteral("chown ") : QStringLiteral("chmod go-w ");
        const QStringList notes = lines.filter(QStringLiteral("note: "));
        QVERIFY2(notes.size() == 1 && notes.first().contains(remedy)
                         && notes.first().endsWith(' ' + file + ')'),
                 qPrintable(output));
        QCOMPARE(exitCode, 63);
        QVERIFY2(!output.contains(QLatin1String("Scan_GetDevices")), qPrintable(output));
        QCOMPARE(m_probe->packetLog().entries().size(), 0);
        QCOMPARE(m_probe->connectionCount(), connections);
        QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    }

    // The operation options are the user's only where no other user could have changed them:
    // another user allowed to write the suite's settings, or the folder that holds them and the
    // engine's, may have turned the verify off. Such options are not used: the probe's link is
    // refused with the file, the grant and the way out before anything reaches the probe, and
    // nothing is written back into the file or its folder at the end.
    void operationOptionsOthersCanChangeAreRefusedBeforeTheProbe_data()
    {
        QTest::addColumn<QString>("changed"); // "file": the suite's settings; "folder": theirs
        QTest::addColumn<QString>("grant"); // "acl", a mode in octal, or "owner"
        QTest::addColumn<QString>("remedy");
        QTest::newRow("suite settings writable by another user's ACL entry")
                << "file" << "acl" << "setfacl -x user:12345";
        QTest::newRow("suite settings writable by all") << "file" << "666" << "chmod go-w";
        QTest::newRow("suite settings of another user") << "file" << "owner" << "chown";
        QTest::newRow("settings folder writable by another user's ACL entry")
                << "folder" << "acl" << "setfacl -x user:12345";
        QTest::newRow("settings folder writable by all") << "folder" << "777" << "chmod go-w";
    }

    void operationOptionsOthersCanChangeAreRefusedBeforeTheProbe()
    {
        QFETCH(QString, changed);
        QFETCH(QString, grant);
        QFETCH(QString, remedy);
        if (grant == "owner" && !FileOwners::canGiveAway())
            QSKIP("giving a file to another user needs root");
        const QString folder = path(QStringLiteral("config/Quillforge"));
        const QString suite = folder + QStringLiteral("/BRISKTAP Suite.conf");
        const QString target = changed == "file" ? suite : folder;
        // The user's choice, then the other user's over it.
        setOperationOptions(QStringLiteral("Mass erase"), QStringLiteral("Readback"),
                            QStringLiteral("Enabled"));
        {
            QSettings store(suite, QSettings::IniFormat);
            store.setValue(QStringLiteral("TargetOptionsOperationARM/Erase Type"),
                           QStringLiteral("Sector erase"));
            store.setValue(QStringLiteral("TargetOptionsOperationARM/Verify after Write"),
                           QStringLiteral("Disabled"));
        }
        QVERIFY(readFile(suite).contains("Verify%20after%20Write=Disabled"));
        QVERIFY(FileOwners::setMode(suite, 0644));
        QVERIFY(FileOwners::setMode(folder, 0755));
        const auto restore = qScopeGuard([&] {
            bool unsupported = false;
            FileOwners::setAccessAcl(folder, "u::rwx,g::r-x,o::r-x", &unsupported);
            FileOwners::setMode(folder, 0755);
            FileOwners::setOwner(suite, ::geteuid());
            QFile::remove(suite);
        });
        const FileOwners::Grant given = FileOwners::letAnotherUserChange(
            grant, target, suite,
            changed == "file" ? "u::rw-,u:12345:rw-,g::r--,m::rw-,o::r--"
                              : "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x");
        if (given == FileOwners::Grant::NoAcls)
            QSKIP("the file system holds no ACLs");
        QCOMPARE(given, FileOwners::Grant::Given);
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                           | QDir::Hidden);
        const QByteArray suiteBytes = readFile(suite);
        const QByteArray engineBytes = readFile(folder + QStringLiteral("/BRISKTAP.conf"));

        const int accepted = m_probe->acceptedCount();
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("firmware.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        // Nothing written there at the end, and no later complaint over the reason given. The
        // engine's own settings beside them take the probe selection where they may.
        QCOMPARE(readFile(suite), suiteBytes);
        if (changed == "folder") {
            QCOMPARE(readFile(folder + QStringLiteral("/BRISKTAP.conf")), engineBytes);
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                            | QDir::Hidden),
                     entries);
        }
        QVERIFY2(!m_errors.contains(QLatin1String("not saved")), qPrintable(m_errors));
        const int connect
                = lines.indexOf(QStringLiteral("ConnectDevice: 33 Connecting to device failed."));
        QVERIFY2(connect >= 0, qPrintable(output));
        const QString note = lines.value(connect + 1);
        QVERIFY2(note.startsWith(QStringLiteral("note: The target options cannot be used: ")
                                 + suite + QStringLiteral(": ")),
                 qPrintable(output));
        QVERIFY2(note.contains(remedy) && note.contains(' ' + target + ')'), qPrintable(output));
        for (const char *never : {"Erase Type:", "EraseChip", "WriteChip", "verified:"})
            QVERIFY2(!output.contains(QLatin1String(never)), qPrintable(output));
        QCOMPARE(exitCode, 33);
        QCOMPARE(m_probe->acceptedCount(), accepted);
        QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    }

    // The probe named is the one programmed, or none: the broadcast reaches the simulated probe
    // here, and an address or serial number that is not its own finds nothing.
    void probeNamedIsTheProbeProgrammed_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("its address") << "127.0.0.5" << 0;
        QTest::newRow("its serial number") << "sn:SIM00001" << 0;
        QTest::newRow("nothing at the address") << "127.0.0.6:49001:49002" << 1;
        QTest::newRow("its address, another port") << "127.0.0.5:1" << 1;
        QTest::newRow("another serial number") << "sn:SIM00002" << 1;
    }

    void probeNamedIsTheProbeProgrammed()
    {
        QFETCH(QString, probe);
        QFETCH(int, exitStatus);
        setBroadcast(QStringLiteral("127.0.0.5"));
        int exitCode = -2;
        const QStringList lines
                = run({probe, QStringLiteral("STM32SIM64"), path(QStringLiteral("random1.hex"))},
                      exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        QCOMPARE(exitCode, exitStatus);
        const QByteArray image = randomBytes(0x2000, 1);
        if (exitStatus == 0) {
            QCOMPARE(flash().left(image.size()), image);
        } else {
            QVERIFY2(m_errors.contains(QStringLiteral("no probe at ") + probe + QLatin1Char('\n')),
                     qPrintable(m_errors));
            QVERIFY2(!output.contains(QLatin1String("no probe at")), qPrintable(output));
            QVERIFY2(!output.contains(QLatin1String("ConnectDevice")), qPrintable(output));
            QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
        }
    }

    // Another local user answers every request the probe gets with copies of its replies, from
    // an address of its own (127.0.0.9, or another port of the probe's host) and before the
    // probe's own leave. A probe named by its address and ports is still the one programmed; a
    // serial number, or an address without ports, that more than one address answers to names
    // no one probe: the program refuses it with each address and connects to none.
    void copiesOfTheProbesAnswerFromElsewhere_data()
    {
        QTest::addColumn<QString>("probe"); // "address" and "ports" stand for the probe's own
        QTest::addColumn<QString>("spooferHost");
        QTest::addColumn<bool>("refused");
        QTest::newRow("its serial number") << "sn:SIM00001" << "127.0.0.9" << true;
        QTest::newRow("its address") << "address" << "127.0.0.9" << false;
        QTest::newRow("its address and ports") << "ports" << "127.0.0.9" << false;
        QTest::newRow("its address, answered from two ports") << "address" << "127.0.0.5" << true;
        QTest::newRow("its address and ports, answered from two ports")
                << "ports" << "127.0.0.5" << false;
    }
    void copiesOfTheProbesAnswerFromElsewhere()
    {
        QFETCH(QString, probe);
        QFETCH(QString, spooferHost);
        QFETCH(bool, refused);
        setBroadcast(QStringLiteral("127.0.0.5"));
        const SimReplySpoofer spoofer(*m_probe, QHostAddress(spooferHost));
        QVERIFY(spoofer.isBound());
        if (probe == QLatin1String("address"))
            probe = QStringLiteral("127.0.0.5");
        else if (probe == QLatin1String("ports"))
            probe = probeAddress();
        const int accepted = m_probe->acceptedCount();
        int exitCode = -2;
        const QStringList lines
                = run({probe, QStringLiteral("STM32SIM64"), path(QStringLiteral("random1.hex"))},
                      exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        QVERIFY(spoofer.sentCount() > 0);
        const QByteArray image = randomBytes(0x2000, 1);
        if (!refused) {
            QCOMPARE(exitCode, 0);
            QCOMPARE(flash().left(image.size()), image);
            return;
        }
        QCOMPARE(exitCode, 1);
        const QString fake
                = QStringLiteral("%1:%2:%3").arg(spooferHost).arg(spoofer.port()).arg(
                        m_probe->debugPort());
        QVERIFY2(m_errors.contains(QStringLiteral("2 probes answer as %1, at ").arg(probe))
                         && m_errors.contains(probeAddress()) && m_errors.contains(fake)
                         && m_errors.contains(QStringLiteral(": name the one to program by its "
                                                             "address\n")),
                 qPrintable(m_errors + "\n---\n" + output));
        QVERIFY2(!output.contains(QLatin1String("ConnectDevice")), qPrintable(output));
        QCOMPARE(m_probe->acceptedCount(), accepted);
        QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    }

    // Another socket holds the discovery port the settings name: the program finds no probe and
    // says why, with the port and its setting.
    void busyDiscoveryPortIsNamed()
    {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
        {
            QSettings store(path(QStringLiteral("config/Quillforge/BRISKTAP.conf")),
                            QSettings::IniFormat);
            store.setValue(QStringLiteral("NetworkLink/DiscoveryLocalPort"), holder.localPort());
        }
        const int requests = m_probe->packetLog().count(SimDirection::In);
        int exitCode = -2;
        const QStringList lines = run(QStringLiteral("random1.hex"), exitCode);
        const QString output = lines.join(QLatin1Char('\n'));
        QCOMPARE(exitCode, 1);
        QCOMPARE(m_probe->packetLog().count(SimDirection::In), requests);
        QVERIFY2(lines.contains(QStringLiteral("Scan_GetDevices: 0")), qPrintable(output));
        QVERIFY2(m_errors.contains(QStringLiteral("no probe at ") + probeAddress() + '\n'),
                 qPrintable(m_errors));
        const QStringList notes = lines.filter(QStringLiteral("note: "));
        QVERIFY2(notes.size() == 1
                         && notes.first().startsWith(
                                 QStringLiteral("note: The discovery port %1 "
                                                "(NetworkLink/DiscoveryLocalPort) cannot be bound")
                                         .arg(holder.localPort())),
                 qPrintable(output));
    }

    // Arguments the program cannot use are refused before the engine is started.
    void unusableArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("not an address") << QStringList{"not-an-address", "STM32SIM64", "x.hex"};
        QTest::newRow("three octets") << QStringList{"127.0.5", "STM32SIM64", "x.hex"};
        QTest::newRow("octet too large") << QStringList{"127.0.0.256", "STM32SIM64", "x.hex"};
        QTest::newRow("port too large") << QStringList{"127.0.0.5:65536", "STM32SIM64", "x.hex"};
        QTest::newRow("empty serial") << QStringList{"sn:", "STM32SIM64", "x.hex"};
        QTest::newRow("read address") << QStringList{"127.0.0.5", "STM32SIM64", "x.hex", "0x8z"};
        QTest::newRow("too few") << QStringList{"127.0.0.5", "STM32SIM64"};
    }

    void unusableArgumentsAreRefused()
    {
        QFETCH(QStringList, arguments);
        int exitCode = -2;
        const QStringList lines = run(arguments, exitCode);
        QCOMPARE(lines.join(QLatin1Char('\n')), QString());
        QCOMPARE(exitCode, 2);
    }

    // A signal during the erase ends the program at the end of the erase, before the write; the
    // program says that the part may now be erased or partly written.
    void interruptedEraseSaysWhatThePartHolds()
    {
        // The signal is sent from the simulated part once it has erased, while the program waits
        // for the probe's answer.
        std::atomic<qint64> pid{0};
        m_arm->withTarget([&pid](SimArmTarget &t) {
            t.flashController().setEraseHook([&pid](quint32) {
                if (const qint64 target = pid.exchange(0))
                    ::kill(pid_t(target), SIGINT);
            });
            return 0;
        });
        int exitCode = -2;
        const QStringList lines = run(
                {probeAddress(), QStringLiteral("STM32SIM64"), path(QStringLiteral("random1.hex"))},
                exitCode, [&pid](qint64 started) { pid = started; });
        m_arm->withTarget([](SimArmTarget &t) {
            t.flashController().setEraseHook({});
            return 0;
        });
        const QString output = lines.join(QLatin1Char('\n'));
        QCOMPARE(exitCode, kExitInterrupted);
        QVERIFY2(lines.contains(QStringLiteral("EraseChipMass: 0 Operation successful.")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("WriteChip")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("interrupted")), qPrintable(output));
        QVERIFY2(lines.contains(QStringLiteral("note: the part may now be erased or partly "
                                               "written; the next run erases it first")),
                 qPrintable(output));
    }

    // A signal while a read, a write or a verify is under way stops it at its next exchange
    // with the probe, not at its end: the step fails, its note says that it was stopped, and the
    // program lets the target go, disconnects and ends interrupted; a write stopped so leaves
    // the part erased or partly written, as the note says. A verify stopped during its read-back
    // did not compare the flash: it fails as a read, in every family, and gives no verdict.
    void interruptStopsTheReadOrWriteUnderWay_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QString>("trigger"); // the output after which the signal comes
        QTest::addColumn<QString>("step"); // the step it stops
        QTest::addColumn<int>("status"); // the step's status
        const QString readBack = QStringLiteral("\nCreateMemBuffer: 0 ");
        // The verify's progress starts after the write's line: it reads the flash back next.
        const QString verifying = QStringLiteral("\nWriteChip: 0 [^\n]*\nprogress: 0%\n");
        QTest::newRow("PIC24, read-back") << "PIC24FJ3SIM" << readBack
                                          << "UploadMemBufferFromTarget" << 56;
        QTest::newRow("PIC24, write") << "PIC24FJ3SIM" << QStringLiteral("\nEraseChipMass: 0 ")
                                      << "WriteChip" << 59;
        QTest::newRow("PIC18, read-back") << "PIC18F2SIM" << readBack
                                          << "UploadMemBufferFromTarget" << 56;
        QTest::newRow("AVR, read-back") << "ATtinySIM-U1" << readBack
                                        << "UploadMemBufferFromTarget" << 56;
        QTest::newRow("STM32, read-back") << "STM32SIM64" << readBack
                                          << "UploadMemBufferFromTarget" << 56;
        QTest::newRow("STM32, verify") << "STM32SIM64" << QStringLiteral("\nWriteChip: 0 ")
                                       << "VerifyChip" << 56;
        for (const char *mcu : {"PIC18F2SIM", "PIC24FJ3SIM", "PIC32MX5SIM", "ATtinySIM-U1"}) {
            QTest::addRow("%s, verify's read-back", mcu)
                    << QString::fromLatin1(mcu) << verifying << "VerifyChip" << 56;
        }
    }

    void interruptStopsTheReadOrWriteUnderWay()
    {
        QFETCH(QString, mcu);
        QFETCH(QString, trigger);
        QFETCH(QString, step);
        QFETCH(int, status);
        const bool arm = mcu == QLatin1String("STM32SIM64");
        QString error;
        QStringList arguments;
        if (arm) {
            arguments = QStringList{probeAddress(), mcu, path(QStringLiteral("random1.hex"))};
        } else {
            QVERIFY2(installFamilyPart(mcu, &error), qPrintable(error));
            QVERIFY(writeFile(QStringLiteral("family.hex"), familyImageHex(mcu)));
            arguments = QStringList{QStringLiteral("127.0.0.7:%1:%2")
                                            .arg(m_familyProbe->udpPort())
                                            .arg(m_familyProbe->debugPort()),
                                    mcu, path(QStringLiteral("family.hex"))};
        }
        const QString written = path(QStringLiteral("stdout.txt"));
        const auto interrupter = std::make_shared<SignalOnOutput>(written, trigger, SIGINT);
        ProbeSimCore &core = arm ? m_probe->core() : m_familyProbe->core();
        for (int port = 1; port <= SignalOnOutput::kPorts; ++port)
            core.installAdapterHandler(port, interrupter);

        int exitCode = -2;
        m_standardOutputFile = written;
        const QStringList lines = run(arguments, exitCode,
                                      [&interrupter](qint64 pid) { interrupter->arm(pid); });
        m_standardOutputFile.clear();
        interrupter->arm(0);
        const QString output = lines.join(QLatin1Char('\n'));
        QCOMPARE(exitCode, kExitInterrupted);
        const int stepLine = int(lines.indexOf(QRegularExpression(
                QStringLiteral("%1: [1-9]\\d* .*").arg(step))));
        QVERIFY2(stepLine >= 0, qPrintable(output));
        QVERIFY2(lines.at(stepLine).startsWith(QStringLiteral("%1: %2 ").arg(step).arg(status)),
                 qPrintable(output));
        QCOMPARE(lines.value(stepLine + 1),
                 QStringLiteral("note: stopped before its end at the host's request"));
        if (step == QLatin1String("VerifyChip"))
            QVERIFY2(!output.contains(QLatin1String("verified:")), qPrintable(output));
        // The exchanges the stop refused are no failures of their own to log.
        QVERIFY2(m_errors.trimmed().isEmpty(), qPrintable(m_errors));
        for (const char *line : {"DisconnectFromTarget: 0 Operation successful.",
                                 "DisconnectDevice: 0 Operation successful.", "interrupted"})
            QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(output));
        QCOMPARE(lines.contains(QStringLiteral("note: the part may now be erased or partly "
                                               "written; the next run erases it first")),
                 step == QLatin1String("WriteChip"));
    }

    // A signal during the write ends the program at the end of the write: it disconnects and
    // reports the interrupt; a host killed there leaves the flash partly written. Either way
    // the next run leaves exactly its image.
    void interruptedWriteThenAFreshOne_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("SIGINT") << int(SIGINT) << kExitInterrupted;
        QTest::newRow("SIGTERM") << int(SIGTERM) << kExitInterrupted;
        QTest::newRow("SIGKILL") << int(SIGKILL) << -1;
    }

    void interruptedWriteThenAFreshOne()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, exitStatus);
        // The signal is sent from the simulated part when the first page has been programmed,
        // while the program waits for the probe's answer.
        std::atomic<qint64> pid{0};
        m_arm->withTarget([&pid, signalNumber](SimArmTarget &t) {
            t.flashController().setProgramHook([&pid, signalNumber](quint32) {
                if (const qint64 target = pid.exchange(0))
                    ::kill(pid_t(target), signalNumber);
            });
            return 0;
        });
        int exitCode = -2;
        QStringList lines = run({probeAddress(), QStringLiteral("STM32SIM64"),
                                 path(QStringLiteral("random1.hex"))},
                                exitCode, [&pid](qint64 started) { pid = started; });
        m_arm->withTarget([](SimArmTarget &t) {
            t.flashController().setProgramHook({});
            return 0;
        });
        QString output = lines.join(QLatin1Char('\n'));
        QCOMPARE(exitCode, exitStatus);
        QVERIFY2(!output.contains(QLatin1String("VerifyChip")), qPrintable(output));
        if (exitStatus == kExitInterrupted) {
            QVERIFY2(lines.contains(QStringLiteral("interrupted")), qPrintable(output));
            QVERIFY2(lines.contains(QStringLiteral("DisconnectDevice: 0 Operation successful.")),
                     qPrintable(output));
        }

        lines = run(QStringLiteral("random2.hex"), exitCode);
        output = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("verified: yes")), qPrintable(output));
        QCOMPARE(exitCode, 0);
        const QByteArray image = randomBytes(0x2000, 2);
        QCOMPARE(flash().left(image.size()), image);
    }
};

QTEST_GUILESS_MAIN(TestProgramTarget)
#include "tst_programtarget.moc"

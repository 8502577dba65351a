#pragma once

// The server program as a user runs it, with the simulated probe and its STM32-like part: the
// probe runs in the test's own process on a loopback address, the part's pack sits enciphered
// under the test pass phrase with its flash algorithm beside it, and an engine settings template
// keeps every packet of the engine on loopback. The program is killed outright when it does not
// end in time.

#include "loopbackhost.h"
#include "probesimcore.h"
#include "simarmadaptercommands.h"
#include "simarmtarget.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "testpacks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QVariantMap>

#include <memory>

class SimStm32Server
{
public:
    static constexpr int kStartMs = 20000;

    static QString mcu() { return QStringLiteral("STM32SIM64"); }

    ~SimStm32Server() { stop(); }

    // The probe on `probeAddress` with no part behind it and the engine settings template, in
    // `folder`, for a test that puts another part there; the program then serves `mcuName`.
    bool setUpProbe(const QString &folder, const char *probeAddress, const QString &mcuName,
                    QString *error)
    {
        m_folder = folder;
        m_address = QLatin1String(probeAddress);
        m_mcu = mcuName;
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(m_address);
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        m_probe = m_host.startProbe(SimProbeSettings(), endpoint, error);
        if (!m_probe)
            return false;
        QSettings engine(path("engine-template.ini"), QSettings::IniFormat);
        LoopbackHost::writeNetworkLink(engine, m_address, m_probe->udpPort());
        return true;
    }

    // The pack, the probe on `probeAddress` with the part behind it, the engine settings
    // template, all in `folder`. False with the cause in `error`.
    bool setUp(const QString &folder, const char *probeAddress, QString *error)
    {
        m_folder = folder;
        QFile pack(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/STM32SIM64.json"));
        if (!pack.open(QIODevice::ReadOnly)
            || !TestPacks::writePack(path("packs/STM32SIM64.json"), pack.readAll())
            || !TestPacks::copyFile(
                    QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/simstm32_algo.bin"),
                    path("packs/simstm32_algo.bin"))) {
            *error = QStringLiteral("cannot place the part's pack");
            return false;
        }
        if (!setUpProbe(folder, probeAddress, mcu(), error))
            return false;
        if (!SimPartDescription::fromFile(
                    QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"), m_part,
                    error))
            return false;
        m_arm = SimArmAdapterCommands::install(m_probe->core(), m_part);
        return true;
    }

    // The probe switched off: its links close, and nothing answers on its ports.
    void stopProbe()
    {
        m_udpPort = m_probe->udpPort();
        m_debugPort = m_probe->debugPort();
        m_host.stopProbe(m_probe);
        m_probe = nullptr;
    }

    // The probe switched on again on the same ports, with a fresh part behind it (of the part
    // set up by setUp).
    bool restartProbe(QString *error)
    {
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(m_address);
        endpoint.udpPort = m_udpPort;
        endpoint.debugPort = m_debugPort;
        m_probe = m_host.startProbe(SimProbeSettings(), endpoint, error);
        if (!m_probe)
            return false;
        m_arm = SimArmAdapterCommands::install(m_probe->core(), m_part);
        return true;
    }

    // Puts `part` behind the probe in place of the part set up by setUp; restorePart() brings
    // that one back, fresh.
    void installPart(const SimPartDescription &part)
    {
        m_arm = SimArmAdapterCommands::install(m_probe->core(), part);
    }
    void restorePart() { installPart(m_part); }

    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    // The server program started, this tree's unless set (a bench compares another build's).
    void setProgram(const QString &program) { m_program = program; }
    SimNetworkProbe &probe() { return *m_probe; }
    // The simulated STM32-like part's commands, for a test's hooks on the part.
    SimArmAdapterCommands &arm() { return *m_arm; }
    const QString &probeAddress() const { return m_address; }

    // Runs `f` with the part held: meanwhile the probe answers no command to the part (it
    // waits, as a slow part keeps it waiting).
    template<typename F> auto withPartHeld(F f)
    {
        return m_arm->withTarget([&f](SimArmTarget &) { return f(); });
    }

    // The part's flash as the simulated target holds it.
    QByteArray flash()
    {
        return m_arm->withTarget([](SimArmTarget &t) { return t.flashContents(); });
    }

    // A server configuration `name` using the engine settings template; with `withProbe` it
    // names the simulated probe. `values` adds further keys ("Group/Key").
    QString writeConfiguration(const QString &name, bool withProbe,
                               const QVariantMap &values = {}) const
    {
        const QString file = path(name);
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("Engine/SettingsTemplate", path("engine-template.ini"));
        if (withProbe)
            settings.setValue("Probe/Address", QStringLiteral("%1:%2:%3")
                                                       .arg(m_address)
                                                       .arg(m_probe->udpPort())
                                                       .arg(m_probe->debugPort()));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        return file;
    }

    // Starts the program on free ports with `configuration` and `arguments` added; false when
    // its start-up lines do not arrive.
    bool start(const QString &configuration, const QStringList &arguments = {})
    {
        stop();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("BRISKTAP_PACK_PASSPHRASE", QString::fromLatin1(TestPacks::kPassPhrase));
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("BRISKTAP_GDB_SERVER_CONFIG", configuration);
        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(environment);
        m_server->start(m_program,
                        QStringList{"--mcu", m_mcu, "--packs", path("packs"), "--port", "0",
                                    "--cport", "0", "--portCore2", "0"}
                                + arguments);
        if (!m_server->waitForStarted(kStartMs))
            return false;
        m_output.clear();
        while (port("Debug port:") == 0 && m_server->waitForReadyRead(kStartMs))
            m_output += m_server->readAllStandardOutput();
        return port("Debug port:") != 0;
    }

    // The port the program printed after `label` ("Control port:", "Debug port:"), or 0.
    uint16_t port(const QString &label) const
    {
        const QRegularExpression line(QStringLiteral("^%1(\\d+)$").arg(label),
                                      QRegularExpression::MultilineOption);
        return line.match(QString::fromLatin1(m_output)).captured(1).toUShort();
    }

    bool isStarted() const { return m_server != nullptr; }
    QProcess &process() { return *m_server; }
    // Everything the program wrote on standard output so far.
    const QByteArray &output()
    {
        m_output += m_server->readAllStandardOutput();
        return m_output;
    }

    // True when the program ended by itself within `waitMs`; killed otherwise.
    bool hasEnded(int waitMs)
    {
        if (m_server->state() == QProcess::NotRunning || m_server->waitForFinished(waitMs))
            return true;
        m_server->kill();
        m_server->waitForFinished(kStartMs);
        return false;
    }

    // The run's settings files in the program's data folder.
    QStringList runSettingsFiles() const
    {
        return QDir(path("data/Quillforge/zirezuve-zer-ododuz"))
                .entryList({QStringLiteral("*.ini")}, QDir::Files);
    }

    void stop()
    {
        if (!m_server)
            return;
        if (m_server->state() != QProcess::NotRunning) {
            m_server->terminate();
            if (!m_server->waitForFinished(kStartMs)) {
                m_server->kill();
                m_server->waitForFinished(kStartMs);
            }
        }
        m_server.reset();
    }

private:
    QString m_folder;
    QString m_address;
    QString m_mcu = mcu();
    QString m_program = QStringLiteral(GDB_SERVER_PROGRAM);
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    SimPartDescription m_part;
    std::shared_ptr<SimArmAdapterCommands> m_arm;
    quint16 m_udpPort = 0;
    quint16 m_debugPort = 0;
    std::unique_ptr<QProcess> m_server;
    QByteArray m_output;
};

#pragma once

// A simulated PIC on the ICSP port of a simulated probe on loopback, with the engine's side set
// up as a PIC target access would: the device record of the fixture pack, the probe's power
// commands and a command channel (Qforgedap, port 3) on the network transport. The packs, their
// command-set files and the parts' configurations come from the fixture tool's templates, so the
// engine and the simulated part agree by construction. Waits of the PIC code are recorded, not
// slept.

#include "link/powercommands.h"
#include "link/qforgedap.h"
#include "mcuinfo.h"
#include "pic/picdelay.h"
#include "pic/picdeviceinfo.h"
#include "simprobelink.h"
#include "testpacks.h"

#include "simfixturewriter.h"
#include "simgenericportcommands.h"
#include "simpic8commandmodel.h"
#include "simpicicspport.h"
#include "simpicmemory.h"

#include <QMutex>
#include <QTemporaryDir>

#include <memory>

class PicSimPart
{
public:
    // Waits and simulated-part events in the order they happened.
    struct Recorder
    {
        QMutex mutex;
        QList<int> delays;
        QStringList timeline;
        int seenEvents = 0;

        // Moves the part's events that came since the last call into the timeline.
        void catchUp(const QStringList &events)
        {
            timeline.append(events.mid(seenEvents));
            seenEvents = int(events.size());
        }
    };

    // Writes every template's fixtures once per test process.
    static QString fixtureDirectory()
    {
        static QTemporaryDir directory;
        static bool written = false;
        if (!written) {
            TestPacks::useTestPassPhrase();
            const QDir templates(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES));
            for (const QString &file : templates.entryList({QStringLiteral("*.json")})) {
                QString error;
                if (!SimFixtureWriter::writeTemplate(templates.filePath(file), directory.path(),
                                                     TestPacks::kPassPhrase, nullptr, &error))
                    qFatal("fixture %s: %s", qPrintable(file), qPrintable(error));
            }
            written = true;
        }
        return directory.path();
    }

    ~PicSimPart()
    {
        PicDelay::setFunction({});
        m_channel.reset();
        PowerCommands::destroy();
        m_device.reset();
        m_sim.stop();
    }

    // Loads the MCU's pack (from the templates' fixtures unless another directory is given),
    // starts the probe with its part behind port 3 and opens the link.
    bool start(const QString &mcuName, QString *error, const QString &directory = QString())
    {
        const QString dir = directory.isEmpty() ? fixtureDirectory() : directory;
        McuInfo info(dir);
        info.loadMcuInfo(mcuName);
        if (!info.isMcuSupported()) {
            *error = QStringLiteral("no pack for %1").arg(mcuName);
            return false;
        }
        m_device = std::make_unique<PicDeviceInfo>(mcuName);
        if (!SimPicPartConfig::fromFile(dir + QLatin1Char('/') + mcuName
                                                + QStringLiteral("_sim.json"),
                                        m_config, error))
            return false;
        if (!m_sim.start(SimProbeSettings(), "127.0.0.2", error))
            return false;
        SimGenericPortCommands::install(m_sim.probe().core());
        m_port = SimPicIcspPort::install(m_sim.probe().core(), m_config);
        if (!m_sim.link().open(m_sim.device(), 1)) {
            *error = QStringLiteral("the debug link does not open");
            return false;
        }
        PowerCommands::instance()->setCommunication(&m_sim.link());
        m_channel = std::make_unique<Qforgedap>(TargetProtocol::PortIcsp);
        m_channel->setCommunication(&m_sim.link());
        m_channel->setFirmwareVersion(QVersionNumber(1, 6, 7));
        std::shared_ptr<Recorder> recorder = m_recorder;
        std::shared_ptr<SimPicIcspPort> port = m_port;
        PicDelay::setFunction([recorder, port](int ms) {
            QMutexLocker lock(&recorder->mutex);
            recorder->delays.append(ms);
            recorder->catchUp(port->events());
            recorder->timeline.append(QStringLiteral("(wait %1 ms)").arg(ms));
        });
        m_sim.probe().packetLog().clear();
        return true;
    }

    PicDeviceInfo &device() { return *m_device; }
    Qforgedap &channel() { return *m_channel; }
    SimPicIcspPort &port() { return *m_port; }
    SimProbeLink &sim() { return m_sim; }
    const SimPicPartConfig &config() const { return m_config; }

    QList<int> delays()
    {
        QMutexLocker lock(&m_recorder->mutex);
        return m_recorder->delays;
    }
    // The part's events with the waits between them.
    QStringList timeline()
    {
        QMutexLocker lock(&m_recorder->mutex);
        m_recorder->catchUp(m_port->events());
        return m_recorder->timeline;
    }
    void clearRecords()
    {
        QMutexLocker lock(&m_recorder->mutex);
        m_recorder->delays.clear();
        m_recorder->timeline.clear();
        m_recorder->seenEvents = 0;
        m_port->clearEvents();
        m_sim.probe().packetLog().clear();
    }

    QVector<quint32> cells(SimPicPartConfig::RegionKind kind)
    {
        QVector<quint32> out;
        m_port->withModel([&](SimIcspModel &model) { out = model.memory().cells(kind); });
        return out;
    }
    bool flipBit(quint32 address, int bit)
    {
        bool done = false;
        m_port->withModel(
                [&](SimIcspModel &model) { done = model.memory().flipBit(address, bit); });
        return done;
    }

    // The debug-adapter commands the probe received (control packets left out).
    QList<QByteArray> adapterRequests() const
    {
        QList<QByteArray> requests;
        for (const QByteArray &request : m_sim.requests()) {
            if (!request.isEmpty() && quint8(request.at(0)) != 0xA0)
                requests << request;
        }
        return requests;
    }

private:
    SimProbeLink m_sim;
    SimPicPartConfig m_config;
    std::shared_ptr<SimPicIcspPort> m_port;
    std::unique_ptr<PicDeviceInfo> m_device;
    std::unique_ptr<Qforgedap> m_channel;
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
};

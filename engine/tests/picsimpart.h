#pragma once

// A simulated PIC on the ICSP port of a simulated probe on loopback, with the engine's side set
// up as a PIC target access would: the device record of the fixture pack, the probe's power
// commands and a command channel (Qforgedap, port 3) on the network transport. The packs, their
// command-set files and the parts' configurations come from the fixture tool's templates, so the
// engine and the simulated part agree by construction. Waits of the PIC code are recorded, not
// slept.

#include "link/commands/powercommands.h"
#include "link/protocol/qforgedap.h"
#include "mcuinfo.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "simprobelink.h"
#include "testpacks.h"

#include "simfixturewriter.h"
#include "simgenericportcommands.h"
#include "simpic8commandmodel.h"
#include "simpicicspport.h"
#include "simpicmemory.h"

#include "logcapture.h"
#include "logging.h"
#include "pic/common/programminginterfacepic8.h"
#include "statustable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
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
        m_directory = dir;
        if (!load(mcuName)) {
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

    // Loads the MCU's pack from the part's directory again: its files are read as it is loaded.
    bool load(const QString &mcuName)
    {
        McuInfo info(m_directory);
        info.loadMcuInfo(mcuName);
        return info.isMcuSupported();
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

    // The MCU's device record as it reads while its command-set file lacks command `number`;
    // the file is whole again afterwards. Null when the file cannot be rewritten.
    std::unique_ptr<PicDeviceInfo> deviceWithoutCommand(int number)
    {
        const QString path = m_device->getCommandSet()->getFilePath();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray original = file.readAll();
        file.close();
        QJsonObject root = QJsonDocument::fromJson(original).object();
        QJsonObject commands = root.value(QStringLiteral("Commands")).toObject();
        commands.remove(QString::number(number));
        root.insert(QStringLiteral("Commands"), commands);
        const QString mcuName = m_device->getMcuName();
        if (!TestPacks::writeRaw(path, QJsonDocument(root).toJson()) || !load(mcuName))
            return nullptr;
        auto device = std::make_unique<PicDeviceInfo>(mcuName);
        return TestPacks::writeRaw(path, original) && load(mcuName) ? std::move(device) : nullptr;
    }

private:
    SimProbeLink m_sim;
    QString m_directory;
    SimPicPartConfig m_config;
    std::shared_ptr<SimPicIcspPort> m_port;
    std::unique_ptr<PicDeviceInfo> m_device;
    std::unique_ptr<Qforgedap> m_channel;
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
};

// Helpers of the PIC programming tests: algorithm and entry classes handed in by table rows, the
// set-up into program mode, pattern data and the missing-command check.
using InterfaceFactory = std::function<ProgrammingInterfacePic8 *(PicDeviceInfo *)>;
using EntryFactory = std::function<ProgrammingEntryInterface *(PicDeviceInfo *)>;
Q_DECLARE_METATYPE(InterfaceFactory)
Q_DECLARE_METATYPE(EntryFactory)

namespace PicTest {

template<typename T> InterfaceFactory algorithm()
{
    return [](PicDeviceInfo *device) { return new T(device); };
}

template<typename T> EntryFactory entry()
{
    return [](PicDeviceInfo *device) { return new T(device); };
}

// Pattern bytes that are never 0xFF (an erased byte pair would read as the empty word).
inline QByteArray patternBytes(int count, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((seed * 37 + i * 11 + 1) % 0xFE));
    return bytes;
}

// Starts the simulated part of `mcu` (its pack from `directory`, else the templates' fixtures)
// and brings an algorithm into program mode on it; null (with the reason logged) when any step
// fails. With programMode false the algorithm stays outside.
inline std::unique_ptr<ProgrammingInterfacePic8>
prepare(PicSimPart &part, const QString &mcu, const InterfaceFactory &algorithm,
        const EntryFactory &entry, bool programMode = true, const QString &directory = QString())
{
    QString error;
    if (!part.start(mcu, &error, directory)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<ProgrammingInterfacePic8> pic(algorithm(&part.device()));
    pic->setProtocol(&part.channel());
    pic->setProgrammingEntry(entry(&part.device()));
    if (programMode && pic->enterProgrammingMode(3) != 0)
        return nullptr;
    return pic;
}

// The algorithm on a device record whose command-set file lacks command `number` refuses program
// mode with 70 and a warning naming the number and the file, and sends nothing.
inline void checkMissingCommandRefused(PicSimPart &part, const InterfaceFactory &algorithm,
                                       const EntryFactory &entry, int number)
{
    const std::unique_ptr<PicDeviceInfo> device = part.deviceWithoutCommand(number);
    QVERIFY(device);
    std::unique_ptr<ProgrammingInterfacePic8> pic(algorithm(device.get()));
    pic->setProtocol(&part.channel());
    pic->setProgrammingEntry(entry(device.get()));
    QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=true"));
    LogCapture capture;
    const int status = pic->enterProgrammingMode(3);
    QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    QCOMPARE(status, int(Status::ProgrammingEntryFailed));
    QCOMPARE(capture.texts(QStringLiteral("coreWarning"), QtWarningMsg),
             QStringList{QStringLiteral("Command %1 is missing from the command-set file %2")
                                 .arg(number)
                                 .arg(device->getCommandSet()->getFilePath())});
    QCOMPARE(part.adapterRequests(), QList<QByteArray>());
    QCOMPARE(part.port().events(), QStringList());
}

} // namespace PicTest

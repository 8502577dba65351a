#pragma once

// A simulated PIC32 behind the EJTAG ports of a simulated probe on loopback, with the engine's
// side set up as a PIC32 target access would: the device record of the fixture pack, a command
// channel (Qforgedap on port 4 or 5) on the network transport and the EJTAG access over it. The
// pack and the part come from the fixture tool's template. Waits of the PIC code are recorded,
// not slept.

#include "picsimpart.h"

#include "pic/pic32/ejtagaccess.h"
#include "simpic32ejtagport.h"

class Pic32SimPart
{
public:
    ~Pic32SimPart()
    {
        PicDelay::setFunction({});
        m_ejtag.reset();
        m_channel.reset();
        m_device.reset();
        m_sim.stop();
    }

    // Loads the MCU's pack (from the templates' fixtures unless another directory is given),
    // starts the probe with the part behind ports 4 and 5 and opens the link; the channel is
    // made for `port` and not yet connected.
    bool start(const QString &mcuName, uint32_t port, QString *error,
               const QString &directory = QString())
    {
        const QString dir = directory.isEmpty() ? PicSimPart::fixtureDirectory() : directory;
        McuInfo info(dir);
        info.loadMcuInfo(mcuName);
        if (!info.isMcuSupported()) {
            *error = QStringLiteral("no pack for %1").arg(mcuName);
            return false;
        }
        m_device = std::make_unique<PicDeviceInfo>(mcuName);
        SimPic32EjtagPort::Config config;
        if (!SimPic32EjtagPort::Config::fromFile(
                    dir + QLatin1Char('/') + mcuName + QStringLiteral("_sim.json"), config, error))
            return false;
        if (!m_sim.start(SimProbeSettings(), "127.0.0.3", error))
            return false;
        SimGenericPortCommands::install(m_sim.probe().core());
        m_port = SimPic32EjtagPort::install(m_sim.probe().core(), config);
        if (!m_sim.link().open(m_sim.device(), 1)) {
            *error = QStringLiteral("the debug link does not open");
            return false;
        }
        m_channel = std::make_unique<Qforgedap>(port);
        m_channel->setCommunication(&m_sim.link());
        m_channel->setFirmwareVersion(QVersionNumber(1, 6, 7));
        m_ejtag = std::make_unique<EjtagAccess>();
        m_ejtag->setProtocol(m_channel.get());
        std::shared_ptr<QList<int>> delays = m_delays;
        PicDelay::setFunction([delays](int ms) { delays->append(ms); });
        m_sim.probe().packetLog().clear();
        return true;
    }

    PicDeviceInfo &device() { return *m_device; }
    Qforgedap &channel() { return *m_channel; }
    EjtagAccess &ejtag() { return *m_ejtag; }
    SimPic32EjtagPort &port() { return *m_port; }
    SimProbeLink &sim() { return m_sim; }
    QList<int> delays() const { return *m_delays; }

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
    // Only the extended transfers among them.
    QList<QByteArray> transfers() const
    {
        QList<QByteArray> out;
        for (const QByteArray &request : adapterRequests()) {
            if (quint8(request.at(0)) == 0x05)
                out << request;
        }
        return out;
    }
    void clearRecords()
    {
        m_delays->clear();
        m_port->clearEvents();
        m_sim.probe().packetLog().clear();
    }
    QStringList errors() const { return m_port->events().filter(QStringLiteral("error")); }

private:
    SimProbeLink m_sim;
    std::shared_ptr<SimPic32EjtagPort> m_port;
    std::unique_ptr<PicDeviceInfo> m_device;
    std::unique_ptr<Qforgedap> m_channel;
    std::unique_ptr<EjtagAccess> m_ejtag;
    std::shared_ptr<QList<int>> m_delays = std::make_shared<QList<int>>();
};

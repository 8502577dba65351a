#pragma once

// A simulated probe on loopback with one simulated AVR part behind its ports, the engine's
// network link to it, the power commands on that link, the part's pack loaded as the current
// MCU information and a protocol object for the back ends under test.

#include "avr/avrmcuparameters.h"
#include "avrsimparts.h"
#include "link/commands/powercommands.h"
#include "link/protocol/qforgedap.h"
#include "simprobelink.h"
#include "testpacks.h"

#include "simavradaptercommands.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

class AvrSimBench
{
public:
    using Tweak = std::function<void(SimAvrPartDescription &)>;

    // The part of the file (its pack changed by `pack` first, when given); the protocol object
    // drives `port`, or the port of the part's front when 0.
    bool start(const QString &file, const Tweak &tweak = {}, int port = 0,
               const std::function<void(QJsonObject &)> &pack = {})
    {
        const QJsonObject part = AvrSimParts::partFile(file);
        QJsonObject information = part.value("pack").toObject();
        if (pack)
            pack(information);
        if (!m_packs.isValid() || !TestPacks::loadInformation(m_packs.path(), information))
            return false;
        SimAvrPartDescription description;
        QString error;
        if (!SimAvrPartDescription::fromJson(part.value("sim").toObject(), description, &error)
            || !sim.start(SimProbeSettings(), "127.0.0.2", &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (tweak)
            tweak(description);
        avr = SimAvrAdapterCommands::install(sim.probe().core(), description);
        if (!sim.link().open(sim.device(), 1))
            return false;
        PowerCommands::instance()->setCommunication(&sim.link());
        protocol = std::make_unique<Qforgedap>(uint32_t(port ? port : avr->port()));
        protocol->setCommunication(&sim.link());
        protocol->setFirmwareVersion(QVersionNumber(1, 6, 7));
        parameters = AvrMcuParameters::fromMcuInfo();
        return true;
    }

    // The back ends go before this.
    void stop()
    {
        protocol.reset();
        PowerCommands::destroy();
        sim.stop();
        avr.reset();
    }

    QByteArray memory(SimAvrChip::Memory which, quint32 offset, quint32 length)
    {
        return avr->withChip([&](SimAvrChip &c) { return c.memory(which).read(offset, length); });
    }

    SimProbeLink sim;
    std::shared_ptr<SimAvrAdapterCommands> avr;
    std::unique_ptr<Qforgedap> protocol;
    AvrMcuParameters parameters;

private:
    QTemporaryDir m_packs;
};

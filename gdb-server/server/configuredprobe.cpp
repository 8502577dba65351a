#include "server/configuredprobe.h"

#include "base/lastproblem.h"
#include "control/brisktapcontrol.h"
#include "halvaneinterface.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tselecteddevice.h"
#include "server/serverconfiguration.h"

#include <QHostAddress>
#include <QJsonObject>

namespace {

// "name, serial SN[, at a.b.c.d]"; the name is left out when the probe reports none.
QString probeName(const QJsonObject &description, bool byAddress)
{
    const QString name = description.value(QStringLiteral("deviceName")).toString();
    QString text = QStringLiteral("serial %1")
                           .arg(description.value(QStringLiteral("serialNumber")).toString());
    if (!name.isEmpty())
        text.prepend(name + QStringLiteral(", "));
    if (byAddress)
        text += QStringLiteral(", at ") + description.value(QStringLiteral("ip")).toString();
    return text;
}

// "a.b.c.d:udpPort:debugPort", where a scan found the probe.
QString addressOf(const ProgDeviceListItem &probe)
{
    return QStringLiteral("%1:%2:%3")
            .arg(QHostAddress(probe.getIp()).toString())
            .arg(probe.getPortConfig())
            .arg(probe.getPortDebug());
}

// "A", "A and B", "A, B and C".
QString listed(const QStringList &items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + items.last();
}

// The network transport's option: a scan ends once every address asked directly has answered.
constexpr int kScanEndsOnAnswersOption = 4;

} // namespace

bool ConfiguredProbe::select(HalvaneInterface *engine, const ServerConfiguration &configuration,
                             QString *error, QString *chosen)
{
    const bool byAddress = !configuration.probeAddress.isEmpty();
    if (!byAddress && configuration.probeSerial.isEmpty())
        return true;
    const QString wanted = byAddress ? configuration.probeAddress : configuration.probeSerial;
    const QString communication = byAddress ? QStringLiteral("wifi") : QStringLiteral("usb");
    const COMMUNICATION_TYPE type = byAddress ? COMMUNICATION_NETWORK : COMMUNICATION_USB_HID;
    // "address", or "address:udpPort[:debugPort]" for the scan to ask that address directly;
    // a bare address must answer the engine's discovery.
    uint32_t ipv4 = 0;
    const bool addressOk = byAddress
            && BrisktapControl::readIpv4Address(wanted.section(QLatin1Char(':'), 0, 0), &ipv4);
    const QStringList ports = wanted.split(QLatin1Char(':')).mid(1);
    bool portsOk = ports.size() <= 2;
    for (const QString &port : ports) {
        bool ok = false;
        portsOk = portsOk && port.toUShort(&ok) != 0 && ok;
    }
    if (byAddress && (!addressOk || !portsOk)) {
        *error = QStringLiteral("Probe/Address \"%1\" is no probe address").arg(wanted);
        return false;
    }

    // A probe asked directly ends the scan with its answer: the rest of the scan window would
    // only be waited through.
    const bool askedDirectly = byAddress && wanted.contains(QLatin1Char(':'));
    if (askedDirectly) {
        engine->ConfigureCommunication(COMMUNICATION_NETWORK, BrisktapControl::kScanAddressesOption,
                                       {wanted});
        engine->ConfigureCommunication(COMMUNICATION_NETWORK, kScanEndsOnAnswersOption,
                                       {QStringLiteral("1")});
    }
    QList<ProgDeviceListItem> found;
    const int status = engine->ScanDevices(found, type, BrisktapControl::kProbeProductId);
    // Why the scan could not look, when the engine said (a discovery port it cannot bind); read
    // before the next call to the engine starts without it.
    const QString reason = status != 0 ? LastProblem::text() : QString();
    if (askedDirectly)
        engine->ConfigureCommunication(COMMUNICATION_NETWORK, kScanEndsOnAnswersOption,
                                       {QStringLiteral("0")});
    if (status != 0) {
        *error = QStringLiteral("no probe %1: the scan failed (%2: %3)")
                         .arg(wanted)
                         .arg(status)
                         .arg(engine->GetStatusMsg(status));
        if (!reason.isEmpty())
            *error += QStringLiteral(": ") + reason;
        return false;
    }
    // A reply counts for the address and port it came from: with its UDP port given, only the
    // answer from that port is the configured probe's. Anybody may answer with a probe's serial
    // number, so an address answered from more than one port names no one probe.
    const uint wantedPort = ports.isEmpty() ? 0 : ports.first().toUShort();
    QList<ProgDeviceListItem> matching;
    for (const ProgDeviceListItem &probe : std::as_const(found)) {
        const bool matches = byAddress
                ? probe.getIp() == ipv4 && (wantedPort == 0 || probe.getPortConfig() == wantedPort)
                : BrisktapControl::makeProbeObject(probe, communication)
                                  .value(QStringLiteral("serialNumber"))
                                  .toString()
                        == wanted;
        if (matches)
            matching.append(probe);
    }
    if (byAddress && matching.size() > 1) {
        QStringList addresses;
        for (const ProgDeviceListItem &probe : std::as_const(matching))
            addresses.append(addressOf(probe));
        *error = QStringLiteral("%1 probes answer as Probe/Address %2, at %3: name one with its "
                                "ports")
                         .arg(matching.size())
                         .arg(wanted, listed(addresses));
        return false;
    }
    if (matching.isEmpty()) {
        *error = QStringLiteral("no probe %1 was found").arg(wanted);
        return false;
    }
    const QJsonObject description
            = BrisktapControl::makeProbeObject(matching.first(), communication);
    TSelectedDevice device;
    QByteArray featureList;
    BrisktapControl::readProbeDescription(description, &device, &featureList);
    engine->ConfigureCommunication(COMMUNICATION_NETWORK, BrisktapControl::kTlsOption,
                                   {device.sslFlag ? QStringLiteral("1") : QStringLiteral("0")});
    const int selected = engine->SelectScannedDevice(&device, featureList);
    if (selected != 0) {
        *error = QStringLiteral("the configured probe %1 cannot be selected (%2: %3)")
                         .arg(wanted)
                         .arg(selected)
                         .arg(engine->GetStatusMsg(selected));
        return false;
    }
    if (chosen)
        *chosen = probeName(description, byAddress);
    return true;
}

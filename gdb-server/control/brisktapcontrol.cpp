/*
 * Turns the JSON parameters of the probe commands into calls of the engine and their outcome into
 * indented JSON. A command that talks to the probe asks refusal() first, then checks its
 * parameters, and only then calls the engine; authenticate() skips the refusal. Probe descriptions
 * pass probeDescriptionFault() before readProbeDescription() makes the engine's record of them.
 * Commands on the probe's configuration run between ConnectDevice() and DisconnectDevice(), and
 * the latter follows a failure too. keepReason() saves the engine's words right after a failed
 * call, and statusText() adds them to the reply's text, so such a command clears m_reason at its
 * start.
 */
#include "control/brisktapcontrol.h"

#include "halvaneinterface.h"
#include "lastproblem.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tconfiguration.h"
#include "link/records/tselecteddevice.h"
#include "statustable.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The hardware feature list begins with its u32 little-endian total length.
constexpr int kLengthBytes = 4;
constexpr int kMacBytes = 6;
// SetLinkPassword's link: 1 the debug link, any other the configuration link.
constexpr int kDebugLink = 1;
constexpr int kConfigurationLink = 0;

QJsonObject parametersOf(const QByteArray &parameters)
{
    // Text that is no JSON, or JSON with an array at its top, gives an empty object: callers see
    // absent keys, not an error.
    return QJsonDocument::fromJson(parameters).object();
}

QByteArray indented(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// A text field of a record: its bytes up to the first NUL, at most the field's width.
QString fieldText(const char *field, size_t width)
{
    // The width bounds the search for the NUL, so a field filled to its last byte is read whole
    // and not past its end.
    return QString::fromLatin1(field, int(qstrnlen(field, uint(width))));
}

// Latin-1 bytes of `text`, cut or NUL-filled to the field's width.
void setField(char *field, size_t width, const QString &text)
{
    std::memset(field, 0, width);
    const QByteArray bytes = text.toLatin1();
    // A text as long as the field leaves no NUL behind it. isValidPassword() stops passwords at 31
    // characters, so in a 32-byte field they keep theirs.
    std::memcpy(field, bytes.constData(), qMin(size_t(bytes.size()), width));
}

int intOf(const QJsonObject &object, const char *key)
{
    // Absent keys, strings and fractions read as 0: "pid": "24203" in quotes gives 0, not 24203.
    return object.value(QLatin1String(key)).toInt();
}

QString textOf(const QJsonObject &object, const char *key)
{
    // A value that is no string reads as empty, just like an absent key; a serial number sent as a
    // bare number therefore counts as missing.
    return object.value(QLatin1String(key)).toString();
}

// The keys of a probe description that hold a port.
constexpr const char *kPortKeys[] = {"linkPortDebug", "linkPortConfig", "port", "portConfig"};
constexpr double kHighestPort = 0xFFFF;
// The keys of a probe description that hold a link password.
constexpr const char *kLinkPasswordKeys[] = {"linkPasswordDebug", "linkPasswordConfig"};

// The port under `key`: 0 when it is not given (absent, 0, or no number); -1 when the number is
// no whole number from 1 to 65535, which must not be cut to the record's 16 bits.
int portOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A port in quotes, such as "4712", is no number and so counts as not given rather than as
    // wrong.
    if (!value.isDouble() || value.toDouble() == 0)
        return 0;
    const double port = value.toDouble();
    // The range is checked while the value is still a double, since converting one beyond int's
    // range is undefined. 65536 and 80.5 both give -1; cut to 16 bits, 65536 would have become 0,
    // "not given".
    if (port < 1 || port > kHighestPort || port != std::floor(port))
        return -1;
    return int(port);
}

// The port under `key` for the engine's record: one refused by portOf() counts as not given.
uint16_t recordPortOf(const QJsonObject &object, const char *key)
{
    // Without qMax() the -1 of a refused port would turn into 65535 here.
    return uint16_t(qMax(0, portOf(object, key)));
}

bool flagOf(const QJsonObject &object, const char *key)
{
    // Only JSON true sets a flag; 1 and "true" read as false.
    return object.value(QLatin1String(key)).toBool(false);
}

// Printable ASCII only, and short enough to keep its terminating NUL in the probe's field.
bool isValidPassword(const QString &password)
{
    // The empty password passes, so callers that need one test for that themselves.
    if (password.size() > BrisktapControl::kMaxPasswordLength)
        return false;
    for (const QChar c : password) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

QString noLinkPassword(const char *key)
{
    return QStringLiteral("\"%1\" is no link password (at most %2 printable ASCII characters)")
            .arg(QLatin1String(key))
            .arg(BrisktapControl::kMaxPasswordLength);
}

// As much of a name a client sent as a reply shows: a request may be as large as a body may be.
QString shownName(const QString &name)
{
    constexpr int kMaxShownName = 64;
    return name.size() <= kMaxShownName ? name : name.left(kMaxShownName) + QStringLiteral("...");
}

// Why the "authenticate" parameters `request` are not two link passwords; empty when they are.
// A member of another name is refused rather than left out: a password under a misspelt name
// would otherwise answer status 0 and never be used.
QString authenticationFault(const QJsonObject &request)
{
    for (auto it = request.begin(); it != request.end(); ++it) {
        const QByteArray key = it.key().toLatin1();
        const bool known = std::any_of(std::begin(kLinkPasswordKeys), std::end(kLinkPasswordKeys),
                                       [&](const char *name) { return key == name; });
        if (!known)
            return QStringLiteral("\"%1\" is no parameter of authenticate (it takes \"%2\" and "
                                  "\"%3\")")
                    .arg(shownName(it.key()), QLatin1String(kLinkPasswordKeys[0]),
                         QLatin1String(kLinkPasswordKeys[1]));
    }
    for (const char *key : kLinkPasswordKeys) {
        const QJsonValue value = request.value(QLatin1String(key));
        // An absent key is fine, as one password may be set alone. A null or a number is refused
        // here, because textOf() would later read it as empty and the caller would not learn of
        // it.
        if (!value.isUndefined() && (!value.isString() || !isValidPassword(value.toString())))
            return noLinkPassword(key);
    }
    return {};
}

// The answer to parameters that break a rule of their format, before any probe traffic; with
// `fault`, the text says which parameter and why.
QByteArray invalidParametersReply(const QString &fault = QString())
{
    QString text = QString::fromLatin1(BrisktapControl::kInvalidParameters);
    // chopped(1) takes off the fixed text's full stop so that the fault can follow the colon. Both
    // texts go into one arg() call: a "%2" inside a name the client sent stays as it is.
    if (!fault.isEmpty())
        text = QStringLiteral("%1: %2.").arg(text.chopped(1), fault);
    return indented({{QStringLiteral("status"), QString::number(Status::Failed)},
                     {QStringLiteral("statusMsg"), text}});
}

// One part of a MAC address: one or two hexadecimal digits.
bool isMacPart(const QString &part, uint8_t *value)
{
    // Two hexadecimal digits reach 0xFF at most, so the cast to uint8_t below cuts nothing.
    if (part.isEmpty() || part.size() > 2)
        return false;
    bool ok = false;
    *value = uint8_t(part.toUInt(&ok, 16));
    return ok;
}

} // namespace

// The engine is borrowed and must outlive this object. The map's keys are the words a client sends
// as "communication_type" in a scan.
BrisktapControl::BrisktapControl(HalvaneInterface *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_communicationTypes{{QStringLiteral("usb"), COMMUNICATION_USB_HID},
                           {QStringLiteral("wifi"), COMMUNICATION_NETWORK}}
{ }

QByteArray BrisktapControl::statusReply(int status, bool withText) const
{
    QJsonObject reply{{QStringLiteral("status"), QString::number(status)}};
    if (withText) {
        const QString text = statusText(status);
        // A status without a text leaves "statusMsg" out instead of sending it empty.
        if (!text.isEmpty())
            reply.insert(QStringLiteral("statusMsg"), text);
    }
    return indented(reply);
}

// Wrap this directly around the engine call. Success leaves an earlier reason in place, and
// m_reasonStatus ties the reason to the status it explains.
int BrisktapControl::keepReason(int status)
{
    if (status != 0) {
        m_reason = LastProblem::text();
        m_reasonStatus = status;
    }
    return status;
}

QString BrisktapControl::statusText(int status) const
{
    const QString text = m_engine->GetStatusMsg(status);
    // The reason is added only to the status it was kept for, so a refusal does not borrow another
    // failure's words. The test for an empty reason is needed as well: clearing m_reason at a
    // command's start leaves the old m_reasonStatus standing.
    if (status == 0 || status != m_reasonStatus || m_reason.isEmpty())
        return text;
    return text + QStringLiteral(" (") + m_reason + QLatin1Char(')');
}

QJsonObject BrisktapControl::makeProbeObject(const ProgDeviceListItem &probe,
                                             const QString &communication)
{
    const TScanInfo &scan = *probe.getScanInfo();
    // The number is sent signed because intOf() reads it back and gives 0 for anything beyond int.
    // Bytes C0 A8 00 01 go out as -1062731775, and readProbeDescription() casts that back to
    // 0xC0A80001.
    const uint32_t registered = qFromBigEndian<uint32_t>(scan.registeredHost);
    const QByteArray list = probe.getHardwareFeatureList();
    // The length prefix counts itself: three bytes of features make a list of 7. The size is
    // tested first because reading the prefix takes four bytes; a list that disagrees with its
    // prefix goes out as empty "hwTokens".
    const bool listWellFormed = list.size() >= kLengthBytes
            && qFromLittleEndian<uint32_t>(list.constData()) == uint32_t(list.size());
    // Both ports go out under two names each, matching the pairs that readProbeDescription()
    // accepts.
    return {{QStringLiteral("ip"), QHostAddress(probe.getIp()).toString()},
            {QStringLiteral("serialNumber"),
             fieldText(scan.serialNumber, sizeof scan.serialNumber)},
            {QStringLiteral("deviceName"), fieldText(scan.deviceName, sizeof scan.deviceName)},
            {QStringLiteral("signalStrength"), int(scan.signalStrength)},
            {QStringLiteral("registeredDevice"), int(int32_t(registered))},
            {QStringLiteral("sslEnable"), scan.sslFlag != 0},
            {QStringLiteral("port"), probe.getPortDebug()},
            {QStringLiteral("portConfig"), probe.getPortConfig()},
            {QStringLiteral("linkPortDebug"), probe.getPortDebug()},
            {QStringLiteral("linkPortConfig"), probe.getPortConfig()},
            {QStringLiteral("pid"), scan.productId},
            {QStringLiteral("hwTokens"),
             listWellFormed ? QString::fromLatin1(list.mid(kLengthBytes).toHex('-')) : QString()},
            {QStringLiteral("communicationType"), communication}};
}

// There is no failure result: what cannot be read becomes 0 or empty. Run probeDescriptionFault()
// first, as selectDevice() and ping() do.
void BrisktapControl::readProbeDescription(const QJsonObject &description, TSelectedDevice *device,
                                           QByteArray *featureList)
{
    *device = TSelectedDevice();
    uint32_t ip = 0;
    device->ipAddress = readIpv4Address(textOf(description, "ip"), &ip) ? ip : 0;
    device->productId = uint16_t(intOf(description, "pid"));
    setField(device->deviceName, sizeof device->deviceName, textOf(description, "deviceName"));
    setField(device->serialNumber, sizeof device->serialNumber,
             textOf(description, "serialNumber"));
    device->reserved = uint32_t(intOf(description, "registeredDevice"));
    device->signalStrength = int16_t(intOf(description, "signalStrength"));
    device->sslFlag = flagOf(description, "sslEnable") ? 1 : 0;
    // The specific key wins and the general one fills in: "linkPortDebug": 0 with "port": 4712
    // gives 4712. The configuration port follows the same rule.
    const uint16_t debugPort = recordPortOf(description, "linkPortDebug");
    device->debugPort = debugPort != 0 ? debugPort : recordPortOf(description, "port");
    const uint16_t configPort = recordPortOf(description, "linkPortConfig");
    device->configurationPort
            = configPort != 0 ? configPort : recordPortOf(description, "portConfig");
    device->proxyFlag = flagOf(description, "proxyUse");
    device->proxyHost = textOf(description, "host");
    // "port" is read for two fields: the proxy's port here and, when "linkPortDebug" is not given,
    // the debug port above.
    device->proxyPort = recordPortOf(description, "port");
    device->proxyUser = textOf(description, "username");
    device->proxyPassword = textOf(description, "password");
    device->debugLinkPassword = textOf(description, "linkPasswordDebug");
    device->configurationLinkPassword = textOf(description, "linkPasswordConfig");
    // Whatever is not exactly "wifi" counts as USB, an absent key included.
    // probeDescriptionFault() splits the two kinds by the same test, and both must change
    // together.
    device->linkType = textOf(description, "communicationType") == QLatin1String("wifi")
            ? COMMUNICATION_NETWORK
            : COMMUNICATION_USB_HID;

    // Undoes what makeProbeObject() did to the list: "01-02" becomes the bytes 01 02, and with the
    // prefix 06 00 00 00 01 02. Without tokens the list is the prefix alone, holding 4.
    const QByteArray tokens = QByteArray::fromHex(
            textOf(description, "hwTokens").remove(QLatin1Char('-')).toLatin1());
    QByteArray length(kLengthBytes, '\0');
    qToLittleEndian<uint32_t>(uint32_t(tokens.size() + kLengthBytes), length.data());
    *featureList = length + tokens;
}

QString BrisktapControl::probeDescriptionFault(const QJsonObject &description)
{
    // Parameters that were no JSON object arrive here as an empty one, so they are refused at this
    // point too.
    if (description.isEmpty())
        return QStringLiteral("no probe description");
    for (const char *key : kPortKeys) {
        // Only -1 is a fault. 0 means not given, and whether a port may be missing is decided
        // below by the kind of link.
        if (portOf(description, key) < 0)
            return QStringLiteral("\"%1\" is no port from 1 to 65535").arg(QLatin1String(key));
    }
    for (const char *key : kLinkPasswordKeys) {
        if (!isValidPassword(textOf(description, key)))
            return noLinkPassword(key);
    }
    // The configuration port is not demanded: without one the description passes and the record
    // holds 0.
    if (textOf(description, "communicationType") == QLatin1String("wifi")) {
        uint32_t ip = 0;
        if (!readIpv4Address(textOf(description, "ip"), &ip))
            return QStringLiteral("a network probe needs an IPv4 address in \"ip\"");
        if (portOf(description, "linkPortDebug") == 0 && portOf(description, "port") == 0)
            return QStringLiteral(
                    "a network probe needs its debug port in \"linkPortDebug\" or \"port\"");
        return {};
    }
    if (textOf(description, "serialNumber").isEmpty())
        return QStringLiteral("a USB probe needs its serial number in \"serialNumber\"");
    return {};
}

bool BrisktapControl::readIpv4Address(const QString &text, uint32_t *address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    uint32_t value = 0;
    for (const QString &part : parts) {
        // "0" is a valid part but "010" is not, since some readers take a leading zero for octal.
        if (part.isEmpty() || part.size() > 3
            || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        // Digits are checked one by one because toUInt() alone would ignore blanks around the
        // number.
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const uint byte = part.toUInt();
        if (byte > 0xFF)
            return false;
        value = value << 8 | byte;
    }
    *address = value;
    return true;
}

QByteArray BrisktapControl::descriptionRefusal(const QString &fault)
{
    return indented({{QStringLiteral("status"), QString::number(Status::Failed)},
                     {QStringLiteral("statusMsg"),
                      QStringLiteral("Not valid probe description: %1.").arg(fault)}});
}

QByteArray BrisktapControl::scan(const QByteArray &parameters)
{
    // The refusal still carries "devices", as an empty array, so a client can read that member
    // either way.
    if (const int refused = refusal()) {
        QJsonObject reply{{QStringLiteral("devices"), QJsonArray()},
                          {QStringLiteral("status"), QString::number(refused)},
                          {QStringLiteral("statusMsg"), m_engine->GetStatusMsg(refused)}};
        return indented(reply);
    }
    const QJsonObject request = parametersOf(parameters);
    const QString type = textOf(request, "communication_type");
    const QStringList addresses
            = request.value(QStringLiteral("addresses")).toVariant().toStringList();
    // The list is handed over on every scan that is not refused, whatever its type, and is empty
    // when the request names no addresses.
    m_engine->ConfigureCommunication(COMMUNICATION_NETWORK, kScanAddressesOption, addresses);
    QList<ProgDeviceListItem> found;
    // The type is looked up exactly as written: "WiFi" is not in the map and is passed as 0.
    m_engine->ScanDevices(found, COMMUNICATION_TYPE(m_communicationTypes.value(type, 0)),
                          kProbeProductId);
    QJsonArray devices;
    // The client's own word for the type goes into each probe as "communicationType", which is
    // what a later "selectDevice" is judged by.
    for (const ProgDeviceListItem &probe : std::as_const(found))
        devices.append(makeProbeObject(probe, type));
    return indented({{QStringLiteral("devices"), devices}});
}

QByteArray BrisktapControl::selectDevice(const QByteArray &parameters)
{
    m_reason.clear();
    if (const int refused = refusal())
        return statusReply(refused, true);
    const QJsonObject description = parametersOf(parameters);
    if (const QString fault = probeDescriptionFault(description); !fault.isEmpty())
        return descriptionRefusal(fault);
    TSelectedDevice device;
    QByteArray featureList;
    readProbeDescription(description, &device, &featureList);
    // The TLS option is set before SelectDevice() so that it is in place when the engine takes up
    // the probe. It belongs to the network transport but is set for a USB probe as well.
    m_engine->ConfigureCommunication(
            COMMUNICATION_NETWORK, kTlsOption,
            {flagOf(description, "sslEnable") ? QStringLiteral("1") : QStringLiteral("0")});
    return statusReply(m_engine->SelectDevice(device, featureList), false);
}

QByteArray BrisktapControl::ping(const QByteArray &parameters)
{
    m_reason.clear();
    if (const int refused = refusal())
        return statusReply(refused, true);
    const QJsonObject description = parametersOf(parameters);
    if (const QString fault = probeDescriptionFault(description); !fault.isEmpty())
        return descriptionRefusal(fault);
    TSelectedDevice device;
    QByteArray featureList;
    readProbeDescription(description, &device, &featureList);
    m_engine->SelectScannedDevice(&device, featureList);
    // Starts as closed, so a call that succeeds without reporting a state counts as a probe that
    // is not there.
    DEVICE_LINK_STATE state = DEVICE_LINK_CLOSED;
    int status = m_engine->UpdatePairedStatus(&state, &device);
    // The call can succeed and still find the link closed; the client then gets DeviceNotAvailable
    // instead of 0. A failed call keeps its own status.
    if (status == 0 && state == DEVICE_LINK_CLOSED)
        status = Status::DeviceNotAvailable;
    return statusReply(status, false);
}

QByteArray BrisktapControl::authenticate(const QByteArray &parameters)
{
    const QJsonObject request = parametersOf(parameters);
    // The probe's fields hold no longer password: one that does not fit is refused, not cut
    // when the link is opened.
    if (const QString fault = authenticationFault(request); !fault.isEmpty())
        return invalidParametersReply(fault);
    // Both values are now known to be valid strings or absent, so empty means that this password
    // is not to be set.
    const QString debugPassword = textOf(request, "linkPasswordDebug");
    const QString configPassword = textOf(request, "linkPasswordConfig");
    // Parameters that are no object read as none; a request that sets no password is refused
    // rather than answered status 0 with nothing done.
    if (debugPassword.isEmpty() && configPassword.isEmpty())
        return invalidParametersReply(
                QStringLiteral("authenticate sets no link password (it takes \"%1\" and \"%2\")")
                        .arg(QLatin1String(kLinkPasswordKeys[0]),
                             QLatin1String(kLinkPasswordKeys[1])));
    // An empty password is skipped, not passed on: a request with "linkPasswordDebug" alone does
    // not touch the configuration link's password, and none can be cleared this way.
    if (!debugPassword.isEmpty())
        m_engine->SetLinkPassword(debugPassword, kDebugLink);
    if (!configPassword.isEmpty())
        m_engine->SetLinkPassword(configPassword, kConfigurationLink);
    return statusReply(0, false);
}

// Reads the probe's whole configuration, changes the security fields and writes it back, so the
// other settings keep their values. Absent keys read as false or empty: a request must give the
// full security settings, as leaving out "sslEnable" switches it off.
QByteArray BrisktapControl::setSecurity(const QByteArray &parameters)
{
    m_reason.clear();
    if (const int refused = refusal())
        return statusReply(refused, true);
    const QJsonObject request = parametersOf(parameters);
    const bool sslEnable = flagOf(request, "sslEnable");
    const QString debugPassword = textOf(request, "linkPasswordDebug");
    const QString configPassword = textOf(request, "linkPasswordConfig");
    const bool configPasswordEnable = flagOf(request, "linkPasswordConfigEnable");
    const bool debugPasswordEnable = flagOf(request, "linkPasswordDebugEnable");
    // Splitting an empty text gives one empty part, so an absent filter has size 1 and is told
    // from a full address by its count.
    const QStringList macParts = textOf(request, "macAddressFilter").split(QLatin1Char('-'));
    const bool macFilterEnable = flagOf(request, "macAddressFilterEnable");

    uint8_t mac[kMacBytes] = {};
    bool macValid = true;
    if (macParts.size() == kMacBytes) {
        for (int i = 0; i < kMacBytes; ++i)
            macValid = isMacPart(macParts.at(i), &mac[i]) && macValid;
    }
    // With the filter off, an address without exactly six parts is accepted and stored as zeros.
    // Six parts with a bad one among them, such as "0a-1b-2c-3d-4e-xy", are refused even then.
    const bool invalid = !isValidPassword(debugPassword) || !isValidPassword(configPassword)
            || (macFilterEnable && macParts.size() != kMacBytes)
            || (configPasswordEnable && configPassword.isEmpty())
            || (debugPasswordEnable && debugPassword.isEmpty()) || !macValid;
    if (invalid)
        return invalidParametersReply();
    if (macParts.size() != kMacBytes)
        std::memset(mac, 0, sizeof mac);

    TConfiguration configuration;
    std::memset(&configuration, 0, sizeof configuration);
    int status = keepReason(m_engine->ConnectDevice(OPERATION_CONFIGURATION_LINK));
    if (status == 0)
        status = keepReason(m_engine->GetDeviceConfiguration(&configuration));
    bool stored = false;
    if (status == 0) {
        configuration.sslEnabled = sslEnable ? 1 : 0;
        // Must be compared before the fields below are overwritten. Only a change of the address
        // filter leads to a reset; new passwords or a new "sslEnable" alone do not.
        const bool changed = std::memcmp(configuration.macFilterAddress, mac, sizeof mac) != 0
                || (configuration.macFilterEnabled != 0) != macFilterEnable;
        configuration.macFilterEnabled = macFilterEnable ? 1 : 0;
        configuration.debugLinkPasswordEnabled = debugPasswordEnable ? 1 : 0;
        configuration.configLinkPasswordEnabled = configPasswordEnable ? 1 : 0;
        std::memcpy(configuration.macFilterAddress, mac, sizeof mac);
        // The password is written whether or not its flag is set; an empty one fills the field
        // with NULs.
        setField(configuration.debugLinkPassword, sizeof configuration.debugLinkPassword,
                 debugPassword);
        setField(configuration.configLinkPassword, sizeof configuration.configLinkPassword,
                 configPassword);
        status = keepReason(m_engine->SetDeviceConfiguration(&configuration));
        // Marks that the write was tried, not that it worked. From here on the reply carries
        // "statusMsg"; an earlier failure is answered with the number alone.
        stored = true;
        // A failed reset becomes the reply's status although the new configuration has already
        // been written.
        if (status == 0 && changed)
            status = keepReason(m_engine->ResetDevice());
    }
    // Also runs when connecting failed. Its result is not kept, so the status and reason of the
    // call that failed still stand.
    m_engine->DisconnectDevice();
    // The record held the passwords: leave nothing of them behind.
    std::memset(&configuration, 0, sizeof configuration);
    if (!stored)
        return statusReply(status, false);
    QJsonObject reply{{QStringLiteral("status"), QString::number(status)}};
    reply.insert(QStringLiteral("statusMsg"), statusText(status));
    return indented(reply);
}

QByteArray BrisktapControl::getConfiguration()
{
    TConfiguration configuration;
    std::memset(&configuration, 0, sizeof configuration);
    m_reason.clear();
    int status = refusal();
    if (status == 0) {
        status = keepReason(m_engine->ConnectDevice(OPERATION_CONFIGURATION_LINK));
        if (status == 0)
            status = keepReason(m_engine->GetDeviceConfiguration(&configuration));
        m_engine->DisconnectDevice();
    }
    if (status != 0)
        std::memset(&configuration, 0, sizeof configuration);
    const QJsonObject data{
            {QStringLiteral("Serial Number"),
             fieldText(configuration.serialNumber, sizeof configuration.serialNumber)},
            {QStringLiteral("Firmware Version"),
             fieldText(configuration.firmwareVersion, sizeof configuration.firmwareVersion)},
            {QStringLiteral("IP Address"),
             QHostAddress(configuration.stationIpAddress).toString()}};
    // The record has password fields, so it is wiped once the texts in `data` hold their own
    // copies.
    std::memset(&configuration, 0, sizeof configuration);
    return indented({{QStringLiteral("status"), QString::number(status)},
                     {QStringLiteral("statusMsg"), statusText(status)},
                     {QStringLiteral("data"), data}});
}

QByteArray BrisktapControl::resetDevice()
{
    m_reason.clear();
    int status = refusal();
    // A refused request neither connects nor disconnects, so a link in use elsewhere is not closed
    // by it.
    if (status == 0) {
        status = keepReason(m_engine->ConnectDevice(OPERATION_CONFIGURATION_LINK));
        if (status == 0)
            status = keepReason(m_engine->ResetDevice());
        m_engine->DisconnectDevice();
    }
    return statusReply(status, true);
}

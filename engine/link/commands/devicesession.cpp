/*
 * Holds the selected probe's record, configuration and feature list in memory, loading them from
 * the settings at construction and storing them at destruction. Most probe commands build a
 * ControlRequest, exchange it over the bound transport and turn exceptions and missing replies
 * into status codes. readConfiguration and writeConfiguration both end in takeConfiguration, which
 * refreshes the cache and the selected record's name under the record lock. connect chains open,
 * login and the firmware check. A transport must be bound with setCommunication before commands
 * are sent; scan is handed its own.
 */
#include "link/commands/devicesession.h"

#include "link/transport/communication.h"
#include "link/packets/controlpacketlayer.h"
#include "link/packets/controlrequest.h"
#include "base/logging.h"
#include "base/secretseal.h"
#include "base/settingsfileproblem.h"
#include "base/statustable.h"
#include "base/wholefile.h"

#include <QDataStream>
#include <QIODevice>
#include <QSettings>
#include <cstring>

namespace {

// The record travels to the probe and into the settings as its raw bytes, so this size is both the
// wire and the stored length; changing TConfiguration's layout changes both formats.
constexpr int kConfigurationSize = int(sizeof(TConfiguration));
constexpr int kDeviceNameLength = int(sizeof(TSelectedDevice::deviceName)) - 1;

// Control groups and commands of the selected probe.
constexpr uint8_t kGroupDevice = 1;
constexpr uint8_t kReadConfiguration = 2;
constexpr uint8_t kWriteConfiguration = 3;
constexpr uint8_t kLogin = 4;
constexpr uint8_t kGroupSystem = 7;
constexpr uint8_t kReset = 1;
constexpr uint8_t kStartWifiServer = 2;
constexpr uint8_t kFind = 3;
constexpr uint8_t kGroupValues = 8;
constexpr uint8_t kReadStatus = 1;
constexpr uint8_t kReadValue = 2;
constexpr uint8_t kReadRecord = 3;

// Reply lengths asked: header, payload, end byte.
constexpr int replyLength(int payload)
{
    return ControlRequest::kFrameOverhead + payload;
}

// The login payload that proves the password was accepted.
constexpr char kLoginAccepted[] = "PAS";

// A configuration text field up to its first zero byte, never more than its width.
QByteArray textField(const char *field, int width)
{
    return QByteArray(field, int(qstrnlen(field, size_t(width))));
}

// The status an operation answers for an exchange that failed: a reply that never came keeps the
// pre-filled status 0x0F.
constexpr int kNoReplyStatus = ControlPacketLayer::kStatusBadReply;

} // namespace

DeviceSession::DeviceSession(const QString &settingsFile)
    : m_configuration(std::make_unique<TConfiguration>())
    , m_seal(std::make_unique<SecretSeal>())
{
    // Starts from an all-zero record rather than none, so getConfiguration succeeds on a first run
    // and hands out zeros; only clearSelectedDevice leaves the cache null.
    std::memset(m_configuration.get(), 0, sizeof(TConfiguration));
    m_settings = openEngineSettings(settingsFile);
    // The loads need the settings and the seal in place. Their statuses are not used: a missing
    // value leaves its part at the starting state, with no probe selected.
    loadSelectedDevice();
    loadHardwareFeatureList();
    loadConfiguration();
}

DeviceSession::~DeviceSession()
{
    // Settings kept off their path, or in a file or folder another user could change, are
    // dropped at the end: nothing is written there, and nothing is sealed for them, so no seal
    // key is made beside settings that another user could change. Why was said where they were
    // needed (a network link refused for them).
    if (!settingsWriteRefusal(*m_settings).isEmpty())
        return;
    const QString refusedLink = WholeFile::linkRefusal(settingsPath(*m_settings));
    if (!refusedLink.isEmpty()) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The probe selection is not saved: %1").arg(refusedLink);
        return;
    }
    makeEngineSettingsFile(*m_settings);
    // All three keys go first and only what is held now is written back, so after
    // clearSelectedDevice nothing of the old probe stays under them. A value that cannot be sealed
    // is likewise left absent.
    m_settings->remove(settingsKey(kKeyConfiguration));
    m_settings->remove(settingsKey(kKeyDeviceSelected));
    m_settings->remove(settingsKey(kKeyHardwareFeatureList));
    if (m_selected)
        writeSealed(kKeyDeviceSelected, selectedDeviceBlob(*m_selected));
    if (!m_featureList.isEmpty())
        m_settings->setValue(settingsKey(kKeyHardwareFeatureList), m_featureList);
    if (m_configuration)
        writeSealed(kKeyConfiguration,
                    QByteArray(reinterpret_cast<const char *>(m_configuration.get()),
                               kConfigurationSize));
    QString reason;
    if (!saveSettings(*m_settings, &reason))
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The probe selection is not saved: %1").arg(reason);
}

bool DeviceSession::setCommunication(Communication *communication)
{
    m_communication = communication;
    return true;
}

int DeviceSession::failConnect(int status)
{
    m_communication->close();
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Connect failed: %1").arg(statusMessage(status));
    return status;
}

int DeviceSession::connect(const TSelectedDevice &device, int link)
{
    if (!m_communication)
        return Status::NoSelectedDevice;
    if (!m_communication->isLoaded())
        return Status::CommunicationLibrary;
    if (!m_communication->open(device, link))
        return failConnect(Status::DeviceConnectFailed);

    // Network links always log in: a link without a password takes the empty one.
    if (device.linkType == COMMUNICATION_NETWORK) {
        const QByteArray password
                = (link == OPERATION_DEBUG_LINK ? device.debugLinkPassword
                                                : device.configurationLinkPassword)
                          .toLatin1();
        // Zero-filled first, so a short password is padded: "abc" becomes 3 characters and 30
        // zeros. One of 33 bytes or more fills the field and has no closing zero.
        char field[kLoginFieldLength] = {};
        std::memcpy(field, password.constData(),
                    size_t(qMin(int(password.size()), kLoginFieldLength)));
        // The login is the probe's first answer: it gets the connection time-out, and a probe
        // that says nothing has not refused the password.
        const int exchangeTimeoutMs = m_communication->exchangeTimeoutMs();
        m_communication->setExchangeTimeoutMs(m_communication->firstAnswerTimeoutMs());
        // login gives the same status for a refusal and for silence, so the transport's counter
        // tells them apart: if it moves from, say, 4 to 5 during a failed login, the result is
        // ProbeNotAnswering, and if it stays at 4 the password counts as refused.
        const unsigned unanswered = m_communication->unansweredCount();
        const int loggedIn = login(field);
        // Restored before either failure return, so later exchanges run with the earlier time-out
        // again. login catches whatever the exchange throws, so this line is reached then too.
        m_communication->setExchangeTimeoutMs(exchangeTimeoutMs);
        if (loggedIn != 0 && m_communication->unansweredCount() != unanswered)
            return failConnect(Status::ProbeNotAnswering);
        if (loggedIn != 0)
            return failConnect(link == OPERATION_DEBUG_LINK
                                       ? Status::WifiDebugAuthenticationFailed
                                       : Status::WifiConfigAuthenticationFailed);
    }

    // Other product ids skip the check, and with it the configuration read, so after such a
    // connect the cache still holds its earlier content.
    if (device.productId == kProbeProductId) {
        TConfiguration config;
        if (readConfiguration(config) != 0)
            return failConnect(Status::FirmwareVersionUnreadable);
        const QVersionNumber minimum
                = QVersionNumber::fromString(QLatin1String(kMinimumFirmwareVersion));
        // Compared number by number, not as text: 1.10.0 passes a minimum of 1.6.7, while 1.6.6
        // does not. A version text that cannot be parsed gives a null version, which sorts below
        // the minimum and is refused too.
        if (firmwareVersionOf(config) < minimum)
            return failConnect(Status::FirmwareUpdateNeeded);
    }
    return 0;
}

int DeviceSession::login(const char password[kLoginFieldLength])
{
    ControlRequest request(kGroupDevice, kLogin, password, kLoginFieldLength);
    try {
        request.exchange(m_communication, replyLength(4));
    } catch (...) {
        return Status::WifiAuthenticationFailed;
    }
    // The length is tested before the bytes are compared, since a shorter payload does not hold
    // three to compare.
    const bool accepted = request.isAnswered() && request.replyPayloadLength() >= 3
            && std::memcmp(request.replyPayload(), kLoginAccepted, 3) == 0;
    return accepted ? 0 : Status::WifiAuthenticationFailed;
}

int DeviceSession::readConfiguration(TConfiguration &out)
{
    ControlRequest request(kGroupDevice, kReadConfiguration);
    try {
        request.exchange(m_communication, replyLength(kConfigurationSize));
    } catch (...) {
        return Status::ReadConfigurationFailed;
    }
    if (!request.isAnswered() || request.replyStatus() != 0)
        return Status::ReadConfigurationFailed;
    // A reply of another length is not this probe's record: taking it would later write bytes
    // the probe never sent back into it.
    if (request.replyPayloadLength() != kConfigurationSize) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Configuration reply of %1 bytes, expected %2")
                           .arg(request.replyPayloadLength())
                           .arg(kConfigurationSize);
        return Status::ReadConfigurationFailed;
    }
    // Reached only with a full-size reply, so out is untouched on each failure above. The lock is
    // taken after the exchange, so threads reading the record do not wait for the probe;
    // QMutexLocker accepts a null mutex and then does nothing.
    std::memcpy(&out, request.replyPayload(), kConfigurationSize);
    QMutexLocker lock(m_recordLock);
    takeConfiguration(out);
    return 0;
}

int DeviceSession::writeConfiguration(const TConfiguration &config)
{
    ControlRequest request(kGroupDevice, kWriteConfiguration, &config, kConfigurationSize);
    try {
        request.exchange(m_communication, replyLength(0));
    } catch (...) {
        return Status::SetConfigurationFailed;
    }
    if (!request.isAnswered() || request.replyStatus() != 0)
        return Status::SetConfigurationFailed;
    // The cache changes only once the probe has reported success, so a refused write leaves the
    // old values. The new link passwords go into the selected record as well, otherwise a login
    // made from that record would use the old ones.
    QMutexLocker lock(m_recordLock);
    takeConfiguration(config);
    if (m_selected) {
        m_selected->debugLinkPassword = QString::fromLatin1(
                textField(config.debugLinkPassword, TConfiguration::kTextWidth));
        m_selected->configurationLinkPassword = QString::fromLatin1(
                textField(config.configLinkPassword, TConfiguration::kTextWidth));
    }
    return 0;
}

// Common end of a configuration read or write. The caller holds the record lock, as the cache and
// the selected record change here together.
void DeviceSession::takeConfiguration(const TConfiguration &config)
{
    if (!m_configuration)
        m_configuration = std::make_unique<TConfiguration>();
    // memcpy must not be given overlapping memory, so a caller passing the cached record itself
    // skips the copy.
    if (m_configuration.get() != &config)
        std::memcpy(m_configuration.get(), &config, kConfigurationSize);
    if (!m_selected)
        return;
    const QByteArray name = textField(config.deviceName, kDeviceNameLength);
    // Clearing the full field first stops the tail of a longer old name from staying behind a
    // shorter new one, and keeps the last byte zero.
    std::memset(m_selected->deviceName, 0, sizeof m_selected->deviceName);
    std::memcpy(m_selected->deviceName, name.constData(), size_t(name.size()));
}

// Success means the request was written, not that the probe has restarted.
int DeviceSession::resetDevice()
{
    ControlRequest request(kGroupSystem, kReset);
    try {
        // The probe restarts at once and never answers.
        if (request.writeOnly(m_communication) <= 0)
            return Status::DeviceResetFailed;
    } catch (...) {
        return Status::DeviceResetFailed;
    }
    return 0;
}

// Runs one command whose result is the probe's own status. exceptionCode covers two cases: an
// exchange that throws, and a successful reply too short to fill out. out is written only when 0
// is returned.
int DeviceSession::statusCommand(uint8_t group, uint8_t command, const QByteArray &payload,
                                 int expectedReplyLength, int exceptionCode, uint8_t *out,
                                 int outLength)
{
    ControlRequest request(group, command, payload.constData(), int(payload.size()));
    try {
        request.exchange(m_communication, expectedReplyLength);
    } catch (...) {
        return exceptionCode;
    }
    if (!request.isAnswered())
        return kNoReplyStatus;
    const int status = request.replyStatus();
    // A null out marks a command with no value to fetch, such as startWifiServer; its reply length
    // is not checked.
    if (status != 0 || !out)
        return status;
    if (request.replyPayloadLength() < outLength)
        return exceptionCode;
    std::memcpy(out, request.replyPayload(), size_t(outLength));
    return 0;
}

int DeviceSession::startWifiServer()
{
    return statusCommand(kGroupSystem, kStartWifiServer, {}, replyLength(0),
                         Status::WifiServerStartFailed, nullptr, 0);
}

int DeviceSession::findDevice()
{
    return statusCommand(kGroupSystem, kFind, {}, replyLength(0), Status::DeviceCommunicationFailed,
                         nullptr, 0);
}

int DeviceSession::readGroup8Status(uint8_t &out)
{
    return statusCommand(kGroupValues, kReadStatus, {}, replyLength(1),
                         Status::DeviceValueReadFailed, &out, 1);
}

int DeviceSession::readGroup8Value(uint8_t argument, uint8_t &out)
{
    return statusCommand(kGroupValues, kReadValue, QByteArray(1, char(argument)), replyLength(1),
                         Status::DeviceValueReadFailed, &out, 1);
}

int DeviceSession::readGroup8Record(uint8_t argument, uint8_t out[kGroup8RecordLength])
{
    return statusCommand(kGroupValues, kReadRecord, QByteArray(1, char(argument)),
                         replyLength(kGroup8RecordLength), Status::DeviceRecordReadFailed, out,
                         kGroup8RecordLength);
}

int DeviceSession::scan(QList<ProgDeviceListItem> &found, Communication *communication,
                        uint16_t productId)
{
    if (!communication || !communication->isLoaded())
        return Status::CommunicationLibrary;
    return communication->scan(found, productId) != 0 ? Status::DeviceScanFailed : 0;
}

int DeviceSession::getLinkState(TSelectedDevice &device)
{
    // Without a transport nothing is reachable: "available" here would hide a missing binding.
    if (!m_communication)
        return DEVICE_LINK_CLOSED;
    return m_communication->getLinkState(device);
}

int DeviceSession::getSelectedDevice(TSelectedDevice &out) const
{
    // A record can exist and still count as no selection: linkTypeFrom turns an unknown stored
    // link type into COMMUNICATION_NONE, which ends here.
    if (!m_selected || m_selected->linkType == COMMUNICATION_NONE)
        return Status::NoSelectedDevice;
    out = *m_selected;
    return 0;
}

int DeviceSession::setSelectedDevice(const TSelectedDevice &device, const QByteArray &featureList)
{
    if (!m_selected)
        m_selected = std::make_unique<TSelectedDevice>();
    *m_selected = device;
    // The record has already been replaced at this point. Null and empty differ: a null array
    // keeps the old list and returns 38, while an empty non-null one replaces it and returns 0.
    if (featureList.isNull())
        return Status::NoSelectedDevice;
    m_featureList = featureList;
    return 0;
}

int DeviceSession::clearSelectedDevice()
{
    m_selected.reset();
    m_configuration.reset();
    m_featureList.clear();
    return 0;
}

int DeviceSession::setLinkPassword(const QString &password, int link)
{
    if (!m_selected)
        return Status::NoSelectedDevice;
    if (link == OPERATION_DEBUG_LINK)
        m_selected->debugLinkPassword = password;
    else
        m_selected->configurationLinkPassword = password;
    return 0;
}

int DeviceSession::getConfiguration(TConfiguration &out) const
{
    if (!m_configuration)
        return Status::ReadConfigurationFailed;
    out = *m_configuration;
    return 0;
}

int DeviceSession::getHardwareFeatureList(QByteArray &out) const
{
    if (m_featureList.isEmpty())
        return Status::Failed;
    out = m_featureList;
    return 0;
}

QVersionNumber DeviceSession::firmwareVersionOf(const TConfiguration &config)
{
    const QByteArray text = textField(config.firmwareVersion, sizeof config.firmwareVersion);
    // fromString takes the leading numbers and stops there: "1.6.7b" gives 1.6.7.
    return QVersionNumber::fromString(QString::fromLatin1(text));
}

QVersionNumber DeviceSession::getFirmwareVersion() const
{
    return m_configuration ? firmwareVersionOf(*m_configuration) : QVersionNumber();
}

QString DeviceSession::getMinimumFirmwareVersion() const
{
    return QLatin1String(kMinimumFirmwareVersion);
}

QString DeviceSession::settingsKey(const char *key)
{
    return QLatin1String(kSettingsGroup) + QLatin1Char('/') + QLatin1String(key);
}

bool DeviceSession::readSealed(const char *key, QByteArray &value)
{
    const QByteArray stored = m_settings->value(settingsKey(key)).toByteArray();
    if (stored.isEmpty())
        return false;
    return m_seal->unseal(stored, settingsKey(key).toLatin1(), value);
}

bool DeviceSession::writeSealed(const char *key, const QByteArray &value)
{
    QByteArray sealed;
    if (!m_seal->seal(value, settingsKey(key).toLatin1(), sealed)) {
        // Never stored in the clear: the selection is lost rather than its passwords exposed.
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Settings value %1 not stored: no key to seal it")
                           .arg(settingsKey(key));
        return false;
    }
    m_settings->setValue(settingsKey(key), sealed);
    return true;
}

int DeviceSession::loadSelectedDevice()
{
    QByteArray blob;
    // The record is created only after the blob has been unsealed, so a missing or unreadable
    // value leaves m_selected null on a first load.
    if (!readSealed(kKeyDeviceSelected, blob) || blob.isEmpty())
        return Status::SettingsValueMissing;
    if (!m_selected)
        m_selected = std::make_unique<TSelectedDevice>();
    readSelectedDeviceBlob(blob, *m_selected);
    return 0;
}

int DeviceSession::loadHardwareFeatureList()
{
    const QVariant value = m_settings->value(settingsKey(kKeyHardwareFeatureList));
    m_featureList = value.toByteArray();
    return value.isValid() ? 0 : Status::SettingsValueMissing;
}

int DeviceSession::loadConfiguration()
{
    QByteArray record;
    if (!readSealed(kKeyConfiguration, record))
        return Status::SettingsValueMissing;
    if (!m_configuration) {
        m_configuration = std::make_unique<TConfiguration>();
        std::memset(m_configuration.get(), 0, kConfigurationSize);
    }
    // Copies the shorter of the two sizes: a longer stored record is cut, and a shorter one leaves
    // the remaining bytes as they were, which are zeros during construction.
    std::memcpy(m_configuration.get(), record.constData(),
                size_t(qMin(int(record.size()), kConfigurationSize)));
    return 0;
}

int DeviceSession::saveSelectedDevice()
{
    if (!m_selected)
        return Status::NoSelectedDevice;
    return writeSealed(kKeyDeviceSelected, selectedDeviceBlob(*m_selected)) ? 0 : Status::Failed;
}

// Field order and widths here are the format that readSelectedDeviceBlob reads back, so change
// both together. A new field belongs at the end: an older blob then just stops before it and that
// field keeps its value.
QByteArray DeviceSession::selectedDeviceBlob(const TSelectedDevice &device)
{
    QByteArray blob;
    QDataStream stream(&blob, QIODevice::WriteOnly);
    // Version and byte order are pinned so that a blob reads the same under a later Qt or on
    // another host.
    stream.setVersion(QDataStream::Qt_6_0);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << qint16(device.productId);
    stream.writeRawData(device.deviceName, sizeof device.deviceName);
    stream.writeRawData(device.serialNumber, sizeof device.serialNumber);
    stream << qint32(device.reserved) << qint32(device.ipAddress) << qint32(device.linkType)
           << qint8(device.sslFlag) << qint16(device.signalStrength)
           << qint16(device.configurationPort) << device.configurationLinkPassword
           << qint16(device.debugPort) << device.debugLinkPassword << device.hostName
           << qint8(device.useHostName) << qint8(device.proxyFlag) << device.proxyHost
           << qint16(device.proxyPort) << device.proxyUser << device.proxyPassword;
    return blob;
}

namespace {

// Reads one field only when the stream still holds it whole.
template<typename Stored, typename Field> bool take(QDataStream &stream, Field &field)
{
    // Reads into a temporary, because operator>> may alter its target even when the stream runs
    // short; the field changes only after a full read.
    Stored value{};
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return false;
    field = static_cast<Field>(value);
    return true;
}

bool takeRaw(QDataStream &stream, char *field, int length)
{
    QByteArray bytes(length, '\0');
    if (stream.readRawData(bytes.data(), length) != length)
        return false;
    std::memcpy(field, bytes.constData(), size_t(length));
    return true;
}

// Casting an arbitrary stored number to the enum could give a value the code has no case for;
// unknown ones become COMMUNICATION_NONE.
COMMUNICATION_TYPE linkTypeFrom(qint32 value)
{
    switch (value) {
    case COMMUNICATION_USB_HID:
        return COMMUNICATION_USB_HID;
    case COMMUNICATION_NETWORK:
        return COMMUNICATION_NETWORK;
    default:
        return COMMUNICATION_NONE;
    }
}

} // namespace

void DeviceSession::readSelectedDeviceBlob(const QByteArray &blob, TSelectedDevice &device)
{
    QDataStream stream(blob);
    stream.setVersion(QDataStream::Qt_6_0);
    stream.setByteOrder(QDataStream::LittleEndian);
    // Read as a plain number and checked before it becomes an enum. Starting from the current
    // value means a blob ending before this field keeps the record's USB or network type.
    qint32 linkType = device.linkType;
    // Each && stops the chain at the first field the blob does not hold whole. A blob ending
    // inside debugPort, for instance, sets everything up to configurationLinkPassword and leaves
    // the rest alone.
    bool complete = take<qint16>(stream, device.productId)
            && takeRaw(stream, device.deviceName, sizeof device.deviceName)
            && takeRaw(stream, device.serialNumber, sizeof device.serialNumber)
            && take<qint32>(stream, device.reserved) && take<qint32>(stream, device.ipAddress)
            && take<qint32>(stream, linkType);
    device.linkType = linkTypeFrom(linkType);
    // The name is a zero-terminated text whatever the stored bytes say.
    device.deviceName[sizeof device.deviceName - 1] = '\0';
    // The second half runs only when the first was complete; otherwise the stream would be read
    // out of step with the fields.
    complete = complete && take<qint8>(stream, device.sslFlag)
            && take<qint16>(stream, device.signalStrength)
            && take<qint16>(stream, device.configurationPort)
            && take<QString>(stream, device.configurationLinkPassword)
            && take<qint16>(stream, device.debugPort)
            && take<QString>(stream, device.debugLinkPassword)
            && take<QString>(stream, device.hostName) && take<qint8>(stream, device.useHostName)
            && take<qint8>(stream, device.proxyFlag) && take<QString>(stream, device.proxyHost)
            && take<qint16>(stream, device.proxyPort) && take<QString>(stream, device.proxyUser)
            && take<QString>(stream, device.proxyPassword);
    Q_UNUSED(complete);
}

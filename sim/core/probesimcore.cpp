/*
 * Answers the packets that reach a simulated probe over its links and keeps the probe's state
 * between them. A packet enters through handlePacket, which joins fragments into one request;
 * handleRequest passes it to a control group or to the adapter command handlers, runs the reply
 * through the fault injector and cuts it into packets again. Replies, delays and requests to close
 * links travel back to the caller in a SimReplyBatch. One mutex guards the links, the
 * configuration record and the adapter state: public methods take it, while the private helpers
 * and those named Locked expect it to be held. openLink must come first, since packets for an
 * unknown link id get no answer.
 */
#include "probesimcore.h"

#include "simbasicadaptercommands.h"
#include "simcontrolpacket.h"

#include <QtEndian>

#include <utility>

namespace {
// Queued commands and fragments share the lead byte 0xA1. handlePacket tells them apart by the
// length in the next two bytes and by whether a fragment series is open.
constexpr quint8 kQueueLead = 0xA1;
constexpr quint8 kFragmentLead = 0xA1;
constexpr quint8 kFragmentEnd = 0xA2;
// The lead byte followed by a little-endian 16-bit count of the data bytes.
constexpr int kFragmentHeaderSize = 3;
constexpr quint8 kInvalidCommand = 0xFF;

// Control statuses of the probe.
constexpr quint8 kStatusOk = 0;
constexpr quint8 kStatusFailed = 1;
constexpr quint8 kStatusLoginRefused = 4;
constexpr quint8 kStatusNotAuthenticated = 7;

// Configuration record fields (offset, width).
constexpr int kSerialNumberOffset = 33;
constexpr int kSerialNumberWidth = 15;
constexpr int kFirmwareVersionOffset = 71;
constexpr int kFirmwareVersionWidth = 16;
constexpr int kDeviceNameOffset = 135;
constexpr int kDeviceNameWidth = 32;
// Each enable flag sits directly before its text: 168 before 169 and 202 before 203. The 32-byte
// texts end at bytes 200 and 234, so a wider password would run into whatever follows.
constexpr int kDebugPasswordOffset = 169;
constexpr int kConfigurationPasswordOffset = 203;
constexpr int kPasswordWidth = 32;
constexpr int kDebugPasswordEnabledOffset = 168;
constexpr int kConfigurationPasswordEnabledOffset = 202;
constexpr int kScannableOffset = 236;
constexpr int kSslOffset = 251;
// Bytes 0-134 (identity, firmware and power-module texts) describe the probe itself: a stored
// record does not change them.
constexpr int kProbeOwnedBytes = 135;
// One byte more than a stored password can have. A login text of 33 non-zero bytes is therefore
// compared in full and refused, instead of being cut down to a matching 32.
constexpr int kLoginFieldSize = 33;

// Discovery answer (TScanInfo) fields.
constexpr int kScanSerialOffset = 4;
constexpr int kScanSerialWidth = 16;
constexpr int kScanNameOffset = 20;
constexpr int kScanRegisteredHostOffset = 86;
constexpr int kScanSslOffset = 90;
constexpr int kScanSignalOffset = 91;
constexpr int kScanLinkFreeOffset = 93;

constexpr int kGroup8RecordSize = 28;

// Clears the whole field first so that no tail of a longer old text survives. In a field of 16,
// "abc" becomes three letters and 13 zeros; longer text is cut, and text of exactly the width has
// no closing zero. The field must lie inside the record, because only then does the replacement
// keep the record's length.
void writeText(QByteArray &record, int offset, int width, const QByteArray &text)
{
    record.replace(offset, width, QByteArray(width, '\0'));
    record.replace(offset, qMin(width, int(text.size())), text.left(width));
}

// Ends at the first zero byte or at the field's width, so it also copes with a full field that has
// no closing zero. A record shorter than the field simply gives a shorter text.
QByteArray readText(const QByteArray &record, int offset, int width)
{
    const QByteArray field = record.mid(offset, width);
    const int end = field.indexOf('\0');
    return end < 0 ? field : field.left(end);
}

// A password set from outside guards its link exactly when it is not empty.
void writeLinkPassword(QByteArray &record, SimLinkKind link, const QByteArray &password)
{
    // Anything that is not the debug link lands in the configuration fields, so callers must
    // filter out other link kinds, as setLinkPassword does.
    const bool debug = link == SimLinkKind::Debug;
    writeText(record, debug ? kDebugPasswordOffset : kConfigurationPasswordOffset, kPasswordWidth,
              password);
    record[debug ? kDebugPasswordEnabledOffset : kConfigurationPasswordEnabledOffset]
            = char(password.isEmpty() ? 0 : 1);
}
} // namespace

// Merges three sources: the settings, an optional configuration template and the defaults for a
// probe without one. leftJustified with truncation pads or cuts the template to exactly
// kConfigurationSize bytes, which the fixed offsets used throughout rely on.
ProbeSimCore::ProbeSimCore(const SimProbeSettings &settings)
    : m_settings(settings)
    , m_firmwareVersion(QVersionNumber::fromString(QString::fromLatin1(settings.firmwareVersion)))
    , m_configuration(settings.configuration.leftJustified(kConfigurationSize, '\0', true))
    , m_bootloader(settings)
    , m_powerModule(settings)
    , m_basicCommands(std::make_unique<SimBasicAdapterCommands>())
{
    // A packet must carry at least one fragment byte, and the stream framing's u16 length
    // bounds it from above.
    if (m_settings.packetSize < kFragmentHeaderSize + 1)
        m_settings.packetSize = SimProbeSettings::kNetworkPacketSize;
    // A size of 70000, for example, becomes 65535, the largest value a 16-bit length can hold.
    m_settings.packetSize = qMin(m_settings.packetSize, 0xFFFF);
    // A probe out of the box has the serial number in its record that it answers scans with; a
    // template keeps its own.
    if (settings.configuration.isEmpty())
        writeText(m_configuration, kSerialNumberOffset, kSerialNumberWidth, settings.serial);
    // Version and name come from the settings even when a template is given; an empty setting
    // blanks the template's field.
    writeText(m_configuration, kFirmwareVersionOffset, kFirmwareVersionWidth,
              settings.firmwareVersion);
    writeText(m_configuration, kDeviceNameOffset, kDeviceNameWidth, settings.deviceName);
    // A password given in the settings guards its link; without one the template's flag stays.
    writeText(m_configuration, kDebugPasswordOffset, kPasswordWidth, settings.debugLinkPassword);
    // An empty setting also wipes the template's password. Its enable flag may stay set, but
    // linkPasswordLocked then returns an empty text and the link asks for no login.
    writeText(m_configuration, kConfigurationPasswordOffset, kPasswordWidth,
              settings.configurationLinkPassword);
    if (!settings.debugLinkPassword.isEmpty()
        && m_configuration.at(kDebugPasswordEnabledOffset) == 0)
        m_configuration[kDebugPasswordEnabledOffset] = 1;
    // The flag is written only when it is zero, so another non-zero value from a template is
    // preserved.
    if (!settings.configurationLinkPassword.isEmpty()
        && m_configuration.at(kConfigurationPasswordEnabledOffset) == 0)
        m_configuration[kConfigurationPasswordEnabledOffset] = 1;
    // A probe out of the box answers scans, and its record says so.
    if (settings.configuration.isEmpty())
        m_configuration[kScannableOffset] = 1;
    // The running probe's links are encrypted as its settings say, and its record agrees; a
    // template may hold another SSL flag, which then takes effect at the next restart.
    if (settings.configuration.isEmpty() || settings.ssl)
        m_configuration[kSslOffset] = char(settings.ssl ? 1 : 0);
    // Scans show this copy, not the record, so a name stored later stays hidden until the restart
    // command reads it again.
    m_activeName = readText(m_configuration, kDeviceNameOffset, kDeviceNameWidth);
    // Limits the count to what one byte can express: 0 becomes 1 and 300 becomes 255.
    m_settings.packetsInFlight = qBound(1, m_settings.packetsInFlight, 255);
    // The adapter state gets its copies after the limits above were applied, so the packet size
    // seen by command handlers is the one used for splitting replies.
    m_adapter.jtagIdCode = settings.jtagIdCode;
    m_adapter.serial = settings.serial;
    m_adapter.firmwareVersion = settings.firmwareVersion;
    m_adapter.targetSupplyVolts = m_powerModule.targetSupplyVolts();
    m_adapter.packetSize = m_settings.packetSize;
    m_adapter.packetsInFlight = m_settings.packetsInFlight;
}

ProbeSimCore::~ProbeSimCore() = default;

// Ids count upwards and closed ones are not handed out again. The adapter state uses 0 for "no
// holder", so a link must not get that id.
int ProbeSimCore::openLink(SimLinkKind kind)
{
    QMutexLocker lock(&m_mutex);
    const int id = m_nextLinkId++;
    Link link;
    link.kind = kind;
    // A link opened while its password is empty needs no login, even if one is set later.
    link.authenticated = linkPasswordLocked(kind).isEmpty();
    m_links.insert(id, link);
    return id;
}

// An unknown id is ignored, which makes closing a link twice harmless. The release has to come
// before the erase because it works on the entry itself.
void ProbeSimCore::closeLink(int linkId)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_links.find(linkId);
    if (it == m_links.end())
        return;
    releaseLink(linkId, *it);
    m_links.erase(it);
}

// Gives up the interface lock and the port only if this link holds them, so closing one link
// cannot free what another one has taken. Expects the mutex to be held.
void ProbeSimCore::releaseLink(int linkId, Link &link)
{
    if (m_adapter.lockHolder == linkId)
        m_adapter.lockHolder = 0;
    if (m_adapter.portHolder == linkId)
        m_adapter.portHolder = 0;
    link.connectedPort = 0;
    link.fragmentSeriesOpen = false;
    link.fragments.clear();
    notifyLinkClosed(linkId);
}

void ProbeSimCore::notifyLinkClosed(int linkId)
{
    // A handler installed on several ports hears of the closure once.
    QList<SimAdapterCommandHandler *> told;
    // The handlers are called with the core's mutex held, so a handler's linkClosed must not call
    // back into a public method that locks it.
    for (const auto &handlers : std::as_const(m_adapterHandlers)) {
        for (const auto &handler : handlers) {
            if (told.contains(handler.get()))
                continue;
            told.append(handler.get());
            handler->linkClosed(linkId);
        }
    }
    // The built-in commands are not part of the handler map and have to be told separately.
    m_basicCommands->linkClosed(linkId);
}

QList<int> ProbeSimCore::openLinks() const
{
    QMutexLocker lock(&m_mutex);
    return m_links.keys();
}

// Returns an empty batch while a fragment series is still being collected, so no answer does not
// mean failure. Datagrams skip the fragment logic entirely.
SimReplyBatch ProbeSimCore::handlePacket(int linkId, const QByteArray &packet)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_links.find(linkId);
    if (it == m_links.end() || packet.isEmpty())
        return {};
    Link &link = *it;
    if (link.kind == SimLinkKind::Udp)
        return handleDatagram(link, packet);

    const quint8 lead = quint8(packet.at(0));
    if (link.fragmentSeriesOpen) {
        if (lead == kFragmentLead) {
            // A packet too short for a header yields -1, which the check below rejects. With a
            // full header, A1 02 00 11 22 announces 2 bytes and carries 5 - 3 = 2, so it is
            // accepted; A1 05 00 11 22 announces 5 and ends the series.
            const int length = packet.size() >= kFragmentHeaderSize
                    ? qFromLittleEndian<quint16>(packet.constData() + 1)
                    : -1;
            // A fragment announcing more bytes than it carries spoils the whole series, and so
            // does one that makes the series longer than any request.
            if (length < 0 || length > packet.size() - kFragmentHeaderSize
                || link.fragments.size() + length > kMaxFragmentedRequest) {
                link.fragmentSeriesOpen = false;
                link.fragments.clear();
                return {};
            }
            // Takes just the announced bytes, so surplus bytes at the end of a packet do not get
            // into the request.
            link.fragments.append(packet.mid(kFragmentHeaderSize, length));
            return {};
        }
        // The series is closed and its buffer emptied before the request is handled, so the next
        // packet starts from a clean state whichever way this one goes.
        link.fragmentSeriesOpen = false;
        const QByteArray request = std::exchange(link.fragments, QByteArray());
        if (lead == kFragmentEnd)
            return handleRequest(linkId, link, request);
        // Any other packet abandons the series and stands for itself.
    }

    // A first fragment is always full (packet size - 3 data bytes); no command id equals the
    // low byte of that length on any link size the probe has, so queued commands never look
    // like one.
    const int firstFragmentLength = m_settings.packetSize - kFragmentHeaderSize;
    // With a packet size of 512 the first fragment announces 512 - 3 = 509 bytes, or 0x01FD, so it
    // must begin with A1 FD 01. A packet beginning with A1 and any other length goes on as a
    // queued command.
    if (lead == kFragmentLead && packet.size() >= kFragmentHeaderSize
        && qFromLittleEndian<quint16>(packet.constData() + 1) == firstFragmentLength) {
        // The header announces a full fragment but the data is short. The packet is dropped here,
        // since falling through would run its length bytes as an adapter command.
        if (packet.size() - kFragmentHeaderSize < firstFragmentLength)
            return {};
        link.fragmentSeriesOpen = true;
        link.fragments = packet.mid(kFragmentHeaderSize, firstFragmentLength);
        return {};
    }
    return handleRequest(linkId, link, packet);
}

// Anything other than a valid discovery request is met with silence rather than an error status,
// and so is discovery itself while the record in effect says the probe is not scannable.
SimReplyBatch ProbeSimCore::handleDatagram(Link &link, const QByteArray &datagram)
{
    // The UDP port answers discovery and link-state requests (group 1 command 1) only.
    SimReplyBatch batch;
    const SimControlPacket packet = SimControlPacket::parse(datagram);
    if (!packet.isValid() || packet.group() != 1 || packet.command() != 1 || !m_scannable)
        return batch;
    QByteArray reply = packet.reply(kStatusOk, scanInfoLocked() + m_settings.featureList);
    bool duplicate = false;
    // Faults are applied before the reply is queued; a reply that is empty afterwards is not sent,
    // and the duplicate flag queues the same datagram twice.
    m_faults.apply(link.kind, datagram, reply, batch, duplicate);
    if (!reply.isEmpty()) {
        batch.packets.append(reply);
        if (duplicate)
            batch.packets.append(reply);
    }
    return batch;
}

// Chooses the route by the first bytes: an installed handler for the control group comes first,
// then the built-in groups, and anything without the control lead is an adapter command.
SimReplyBatch ProbeSimCore::handleRequest(int linkId, Link &link, const QByteArray &request)
{
    SimReplyBatch batch;
    if (request.isEmpty())
        return batch;
    QByteArray reply;
    const quint8 lead = quint8(request.at(0));
    // A group without an installed handler yields a null pointer here, which leads on to the
    // built-in handling.
    const auto groupHandler = lead == SimControlPacket::kLead && request.size() > 1
            ? m_controlGroupHandlers.value(quint8(request.at(1)))
            : nullptr;
    if (groupHandler) {
        // Installed handlers receive the raw request and bypass handleControl, so the login check
        // has to be made here as well.
        reply = needsLogin(link) ? SimControlPacket::parse(request).reply(kStatusNotAuthenticated)
                                 : groupHandler->handleControlRequest(request);
    } else if (lead == SimControlPacket::kLead) {
        // A damaged packet that still has its header can be answered with a failure status.
        // Without a header there is nothing to build an answer from, so the reply stays empty.
        const SimControlPacket packet = SimControlPacket::parse(request);
        if (packet.isValid())
            reply = handleControl(link, packet, batch);
        else if (packet.hasHeader())
            reply = packet.reply(kStatusFailed);
    } else {
        // A1 02 becomes the command 02. A lone A1 leaves an empty command, which gets no reply.
        const QByteArray command = lead == kQueueLead ? request.mid(1) : request;
        reply = handleAdapterCommand(linkId, link, command, batch);
    }

    bool duplicate = false;
    // Faults see the joined request and the whole reply, before it is split, so they act on
    // complete messages and not on single fragments.
    m_faults.apply(link.kind, request, reply, batch, duplicate);
    // The batch is returned even without a reply because it may carry flags: a restart answers
    // nothing but still asks for the links to be closed.
    if (reply.isEmpty())
        return batch;
    const QList<QByteArray> packets = splitIntoFragments(reply);
    // The packets of one reply stay together. A duplicated reply follows as a complete second
    // series, not fragment by fragment.
    batch.packets.append(packets);
    if (duplicate)
        batch.packets.append(packets);
    return batch;
}

// A reply that fits goes out unchanged. With a packet size of 64, a reply of 130 bytes becomes
// data blocks of 61, 61 and 8 bytes, sent as packets of 64, 64 and 11, plus the closing packet.
// Only longer replies are split, so the first fragment is always full, the same rule handlePacket
// uses to recognise a series.
QList<QByteArray> ProbeSimCore::splitIntoFragments(const QByteArray &reply) const
{
    if (reply.size() <= m_settings.packetSize)
        return {reply};
    QList<QByteArray> packets;
    // The constructor replaces packet sizes below 4 because a chunk of 0 would keep the loop from
    // ever advancing.
    const int chunk = m_settings.packetSize - kFragmentHeaderSize;
    for (int offset = 0; offset < reply.size(); offset += chunk) {
        const QByteArray data = reply.mid(offset, chunk);
        QByteArray fragment(kFragmentHeaderSize, '\0');
        fragment[0] = char(kFragmentLead);
        qToLittleEndian<quint16>(quint16(data.size()), fragment.data() + 1);
        packets.append(fragment + data);
    }
    // The end packet has the same three-byte header with a length of zero and carries no data.
    packets.append(QByteArray::fromHex("a20000"));
    return packets;
}

// Checks the password as it is now, so clearing it lets in links that never logged in. A link that
// has authenticated stays so when the password changes.
bool ProbeSimCore::needsLogin(const Link &link) const
{
    if (link.kind != SimLinkKind::Configuration && link.kind != SimLinkKind::Debug)
        return false;
    return !link.authenticated && !linkPasswordLocked(link.kind).isEmpty();
}

QByteArray ProbeSimCore::handleControl(Link &link, const SimControlPacket &packet,
                                       SimReplyBatch &batch)
{
    // Discovery and the login itself must work before a login; otherwise a guarded link could
    // never be unlocked.
    const bool loginFree = packet.group() == 1 && (packet.command() == 1 || packet.command() == 4);
    if (!loginFree && needsLogin(link))
        return packet.reply(kStatusNotAuthenticated);

    switch (packet.group()) {
    case 1:
        return handleGroup1(link, packet);
    case 4: {
        QByteArray payload;
        bool closeLinks = false;
        const quint8 status
                = m_bootloader.handle(packet.command(), packet.payload(), payload, closeLinks);
        // The links are to be closed, yet the reply is still returned in the same batch, unlike
        // the restart in group 7.
        batch.closeAllLinks = closeLinks;
        return packet.reply(status, payload);
    }
    case 5:
        return handleGroup5(packet);
    case 7:
        return handleGroup7(packet, batch);
    case 8:
        return handleGroup8(packet);
    default:
        return packet.reply(kStatusFailed);
    }
}

QByteArray ProbeSimCore::handleGroup1(Link &link, const SimControlPacket &packet)
{
    switch (packet.command()) {
    case 1:
        return packet.reply(kStatusOk, scanInfoLocked() + m_settings.featureList);
    case 2:
        return packet.reply(kStatusOk, m_configuration);
    case 3: {
        // Only a full-size record is accepted. This keeps m_configuration at its fixed length,
        // without which the reads at fixed offsets could run past its end.
        if (packet.payload().size() != kConfigurationSize)
            return packet.reply(kStatusFailed);
        // The probe keeps its own identity; the rest is stored as given, reserved bytes too.
        // The name, the scannable and the SSL flag take effect at the next restart.
        m_configuration.replace(kProbeOwnedBytes, kConfigurationSize - kProbeOwnedBytes,
                                packet.payload().mid(kProbeOwnedBytes));
        // The link that set the passwords knows them.
        link.authenticated = true;
        return packet.reply(kStatusOk);
    }
    case 4: {
        const QByteArray offered = readText(packet.payload(), 0, kLoginFieldSize);
        const QByteArray expected = linkPasswordLocked(link.kind);
        // Without a password in force, any offered text passes.
        if (expected.isEmpty() || offered == expected) {
            link.authenticated = true;
            return packet.reply(kStatusOk, QByteArrayLiteral("PASS"));
        }
        // A wrong password also takes away a login that succeeded earlier on this link.
        link.authenticated = false;
        return packet.reply(kStatusLoginRefused, QByteArrayLiteral("FAIL"));
    }
    default:
        return packet.reply(kStatusFailed);
    }
}

QByteArray ProbeSimCore::handleGroup5(const SimControlPacket &packet)
{
    switch (packet.command()) {
    case 1: {
        // The module type is derived anew for each request, so a feature list changed in the
        // meantime counts from the next one.
        m_powerModule.setModuleType(SimPowerBoards::moduleTypeOf(m_settings.featureList));
        const QByteArray inner = m_powerModule.handleInnerRequest(packet.payload());
        // A request may change the supply, so the adapter's copy is refreshed straight away, even
        // when the request itself fails; adapter commands read the voltage from there.
        m_adapter.targetSupplyVolts = m_powerModule.targetSupplyVolts();
        return inner.isEmpty() ? packet.reply(kStatusFailed) : packet.reply(kStatusOk, inner);
    }
    case 12:
        if (!m_powerModule.activateBootloader())
            return packet.reply(kStatusFailed);
        return packet.reply(kStatusOk, QByteArray(1, '\0'));
    case 13:
        m_powerModule.reset();
        return packet.reply(kStatusOk, QByteArray(1, '\0'));
    case 20:
        return packet.reply(kStatusOk, m_powerModule.events());
    default:
        return packet.reply(kStatusFailed);
    }
}

QByteArray ProbeSimCore::handleGroup7(const SimControlPacket &packet, SimReplyBatch &batch)
{
    switch (packet.command()) {
    case 1:
        // The probe restarts: no reply, every link drops, volatile adapter state is lost. The
        // stored record takes effect.
        ++m_restartCount;
        // Name, scannable flag and SSL flag are copied out of the record only here. Passwords need
        // no such step, because linkPasswordLocked reads the record each time.
        m_activeName = readText(m_configuration, kDeviceNameOffset, kDeviceNameWidth);
        m_scannable = m_configuration.at(kScannableOffset) != 0;
        m_settings.ssl = m_configuration.at(kSslOffset) != 0;
        batch.closeAllLinks = true;
        batch.probeRestart = true;
        // A lock marked as held elsewhere does not belong to a link of this probe and therefore
        // outlives the restart.
        if (m_adapter.lockHolder != SimAdapterState::kHeldElsewhere)
            m_adapter.lockHolder = 0;
        m_adapter.portHolder = 0;
        // The entries remain in the map, without a port, until closeLink is called for them.
        for (Link &link : m_links)
            link.connectedPort = 0;
        return {};
    case 2:
        ++m_wifiServerStarts;
        return packet.reply(kStatusOk);
    case 3:
        ++m_findCount;
        return packet.reply(kStatusOk);
    default:
        return packet.reply(kStatusFailed);
    }
}

QByteArray ProbeSimCore::handleGroup8(const SimControlPacket &packet)
{
    const QByteArray &payload = packet.payload();
    switch (packet.command()) {
    case 1:
        return packet.reply(kStatusOk, QByteArray(1, char(m_settings.group8Status)));
    case 2:
        if (payload.size() != 1)
            return packet.reply(kStatusFailed);
        // A key without an entry in the settings answers 0 and still reports success.
        return packet.reply(
                kStatusOk,
                QByteArray(1, char(m_settings.group8Values.value(quint8(payload.at(0))))));
    case 3:
        if (payload.size() != 1)
            return packet.reply(kStatusFailed);
        // The record always goes out with 28 bytes: one of 10 bytes gains 18 zeros, one of 40
        // loses its last 12. The request's single byte is checked for presence, but its value has
        // no influence.
        return packet.reply(kStatusOk,
                            m_settings.group8Record.leftJustified(kGroup8RecordSize, '\0', true));
    default:
        return packet.reply(kStatusFailed);
    }
}

// Offers the command to one handler after another until one accepts it. If none does, the caller
// gets the single invalid-command byte, and whatever a handler left in the reply is discarded.
QByteArray ProbeSimCore::handleAdapterCommand(int linkId, Link &link, const QByteArray &command,
                                              SimReplyBatch &batch)
{
    if (command.isEmpty())
        return {};
    // An adapter command has no status field of its own at a fixed place; on a link that has not
    // logged in it gets the invalid-command answer, which no caller takes for success.
    if (needsLogin(link))
        return QByteArray(1, char(kInvalidCommand));

    int delayUs = 0;
    SimAdapterContext context(linkId, link.connectedPort, m_adapter, m_firmwareVersion, delayUs);
    QByteArray reply;
    bool handled = false;
    QList<std::shared_ptr<SimAdapterCommandHandler>> handlers;
    // Handlers for the connected port go before those for any port, so the more specific one wins.
    // The check avoids listing the same handlers twice. The list is fixed before the first handler
    // runs, so a port change made by this command affects only the next one.
    if (link.connectedPort != kAnyPort)
        handlers += m_adapterHandlers.value(link.connectedPort);
    handlers += m_adapterHandlers.value(kAnyPort);
    for (const auto &handler : handlers) {
        if (handler->handleCommand(context, command, reply)) {
            handled = true;
            break;
        }
    }
    // The built-in commands come last, which lets an installed handler replace any of them.
    if (!handled)
        handled = m_basicCommands->handleCommand(context, command, reply);
    if (!handled)
        return QByteArray(1, char(kInvalidCommand));
    // The delay is handed to the caller instead of being waited out under the lock. Division drops
    // fractions: 2500 microseconds add 2 ms and 900 add none. The upper limit comes from the
    // settings.
    batch.delayMs += qMin(delayUs / 1000, m_settings.maxDelayCommandMs);
    return reply;
}

void ProbeSimCore::installAdapterHandler(int port,
                                         std::shared_ptr<SimAdapterCommandHandler> handler)
{
    QMutexLocker lock(&m_mutex);
    // Handlers installed later take precedence over earlier ones for the same port.
    m_adapterHandlers[port].prepend(std::move(handler));
}

// A group has one handler at a time, so a later one replaces the earlier. Installing a null
// pointer brings the built-in handling back.
void ProbeSimCore::installControlGroupHandler(quint8 group,
                                              std::shared_ptr<SimControlGroupHandler> handler)
{
    QMutexLocker lock(&m_mutex);
    m_controlGroupHandlers.insert(group, std::move(handler));
}

void ProbeSimCore::injectFault(const SimFault &fault)
{
    // Not under the core's lock: a part's hook injects while the core handles a request.
    m_faults.inject(fault);
}

// Also ends the two states that setPortBusy and setInterfaceLockHeldElsewhere simulate. An
// interface lock taken by a real link stays with that link.
void ProbeSimCore::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
    m_adapter.portBusy = false;
    if (m_adapter.lockHolder == SimAdapterState::kHeldElsewhere)
        m_adapter.lockHolder = 0;
}

void ProbeSimCore::setPortBusy(bool busy)
{
    QMutexLocker lock(&m_mutex);
    m_adapter.portBusy = busy;
}

// Setting the state overrides a link that holds the lock, and that link does not get it back
// afterwards. Clearing it touches only the simulated holder, never a link's own lock.
void ProbeSimCore::setInterfaceLockHeldElsewhere(bool held)
{
    QMutexLocker lock(&m_mutex);
    if (held)
        m_adapter.lockHolder = SimAdapterState::kHeldElsewhere;
    else if (m_adapter.lockHolder == SimAdapterState::kHeldElsewhere)
        m_adapter.lockHolder = 0;
}

QByteArray ProbeSimCore::scanInfo() const
{
    QMutexLocker lock(&m_mutex);
    return scanInfoLocked();
}

// Split from scanInfo because the packet handlers already hold the mutex when they need these
// bytes. Bytes not written below stay zero.
QByteArray ProbeSimCore::scanInfoLocked() const
{
    QByteArray info(kScanInfoSize, '\0');
    qToLittleEndian<quint16>(m_settings.vendorId, info.data());
    // In bootloader mode the probe reports a different product id, which is how a scan can tell
    // the two modes apart.
    qToLittleEndian<quint16>(m_bootloader.isActive() ? m_settings.bootloaderProductId
                                                     : m_settings.productId,
                             info.data() + 2);
    writeText(info, kScanSerialOffset, kScanSerialWidth, m_settings.serial);
    // The name field has 33 bytes; the configuration's 32-byte name always leaves a zero.
    writeText(info, kScanNameOffset, kDeviceNameWidth, m_activeName);
    // Unlike the other numbers in this record, the host is big-endian: 0x01020304 is stored as 01
    // 02 03 04.
    qToBigEndian<quint32>(m_settings.registeredHost, info.data() + kScanRegisteredHostOffset);
    // Shows the encryption now in effect, which can differ from the flag stored in the record
    // until the next restart.
    info[kScanSslOffset] = char(m_settings.ssl ? 1 : 0);
    // A signed 16-bit value: -60 is stored as C4 FF in bytes 91 and 92, directly before the
    // link-free flag at 93.
    qToLittleEndian<qint16>(m_settings.signalStrength, info.data() + kScanSignalOffset);
    info[kScanLinkFreeOffset] = char(m_settings.linkFree ? 1 : 0);
    return info;
}

QByteArray ProbeSimCore::featureList() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.featureList;
}

void ProbeSimCore::setFeatureList(const QByteArray &featureList)
{
    QMutexLocker lock(&m_mutex);
    m_settings.featureList = featureList;
}

void ProbeSimCore::setRegisteredHost(quint32 address, bool linkFree)
{
    QMutexLocker lock(&m_mutex);
    m_settings.registeredHost = address;
    m_settings.linkFree = linkFree;
}

void ProbeSimCore::setSignalStrength(qint16 strength)
{
    QMutexLocker lock(&m_mutex);
    m_settings.signalStrength = strength;
}

bool ProbeSimCore::isSsl() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.ssl;
}

int ProbeSimCore::packetsInFlight() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.packetsInFlight;
}

int ProbeSimCore::packetSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings.packetSize;
}

QByteArray ProbeSimCore::configuration() const
{
    QMutexLocker lock(&m_mutex);
    return m_configuration;
}

QByteArray ProbeSimCore::linkPassword(SimLinkKind link) const
{
    QMutexLocker lock(&m_mutex);
    return linkPasswordLocked(link);
}

QByteArray ProbeSimCore::linkPasswordLocked(SimLinkKind link) const
{
    // A password guards its link only while its enable flag is set.
    switch (link) {
    case SimLinkKind::Configuration:
        if (m_configuration.at(kConfigurationPasswordEnabledOffset) == 0)
            return {};
        return readText(m_configuration, kConfigurationPasswordOffset, kPasswordWidth);
    case SimLinkKind::Debug:
        if (m_configuration.at(kDebugPasswordEnabledOffset) == 0)
            return {};
        return readText(m_configuration, kDebugPasswordOffset, kPasswordWidth);
    // Other link kinds, such as UDP, have no password, so openLink marks them as authenticated
    // from the start.
    default:
        return {};
    }
}

// Takes effect at once, without a restart. Link kinds that have no password field are ignored.
void ProbeSimCore::setLinkPassword(SimLinkKind link, const QByteArray &password)
{
    QMutexLocker lock(&m_mutex);
    if (link == SimLinkKind::Configuration || link == SimLinkKind::Debug)
        writeLinkPassword(m_configuration, link, password);
}

// Returns -1 for an unknown link, which keeps it apart from the 0 of a link whose port has been
// reset.
int ProbeSimCore::connectedPort(int linkId) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_links.constFind(linkId);
    return it == m_links.constEnd() ? -1 : it->connectedPort;
}

// Also true for a link that never logged in, as long as no password guards it now.
bool ProbeSimCore::isAuthenticated(int linkId) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_links.constFind(linkId);
    return it != m_links.constEnd() && !needsLogin(*it);
}

// Returns a snapshot by value, which does not follow later changes.
SimAdapterState ProbeSimCore::adapterState() const
{
    QMutexLocker lock(&m_mutex);
    return m_adapter;
}

bool ProbeSimCore::isBootloaderMode() const
{
    QMutexLocker lock(&m_mutex);
    return m_bootloader.isActive();
}

QByteArray ProbeSimCore::bootloaderFlash() const
{
    QMutexLocker lock(&m_mutex);
    return m_bootloader.flash();
}

SimPowerModule::State ProbeSimCore::powerState() const
{
    QMutexLocker lock(&m_mutex);
    return m_powerModule.state();
}

// The module may derive a different target voltage from the new supply, so the adapter's copy has
// to be renewed together with it.
void ProbeSimCore::setExternalSupply(bool present, float volts)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setExternalSupply(present, volts);
    m_adapter.targetSupplyVolts = m_powerModule.targetSupplyVolts();
}

void ProbeSimCore::setSupplyReadingError(float volts)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setReadingError(volts);
}

void ProbeSimCore::setPowerListener(std::shared_ptr<SimPowerListener> listener)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setListener(std::move(listener));
}

void ProbeSimCore::setPowerReadings(const QByteArray &readings)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setReadings(readings);
}

// Replaces the whole feature list, including anything set through setFeatureList. The power module
// itself learns its new type with the next group 5 command 1.
void ProbeSimCore::setPowerModuleType(int moduleType)
{
    QMutexLocker lock(&m_mutex);
    m_settings.featureList = SimPowerBoards::featureListWithModuleType(moduleType);
}

void ProbeSimCore::setPowerReadingOverride(int offset, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setReadingOverride(offset, bytes);
}

void ProbeSimCore::setPowerForcedStatus(quint8 innerCode, int status)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setForcedStatus(innerCode, status);
}

void ProbeSimCore::setPowerVppVolts(float volts)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setVppVolts(volts);
}

void ProbeSimCore::setPowerFirboard(const SimFirboardReading::Measured &measured)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setFirboard(measured);
}

void ProbeSimCore::setPowerBootloaderFaults(const SimPowerModule::BootloaderFaults &faults)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setBootloaderFaults(faults);
}

void ProbeSimCore::setPowerJumperVolts(float volts)
{
    QMutexLocker lock(&m_mutex);
    m_powerModule.setJumperVolts(volts);
}

// Replaces data still waiting from an earlier call; it does not append.
void ProbeSimCore::setSwoData(const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    m_adapter.swoData = data;
}

// This counter and the two below only go up, one step per matching group 7 command, and a
// simulated restart does not reset them. Compare two readings to see what happened in between.
int ProbeSimCore::findCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_findCount;
}

int ProbeSimCore::wifiServerStarts() const
{
    QMutexLocker lock(&m_mutex);
    return m_wifiServerStarts;
}

int ProbeSimCore::restartCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_restartCount;
}

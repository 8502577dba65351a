#include "simusbprobe.h"

#include "usbhiddevicewatcher.h"

#include <QtEndian>

namespace {

// String descriptors of a probe in normal mode.
constexpr int kRegisteredHostDescriptor = 4;
constexpr int kFeatureListLengthDescriptor = 5;
constexpr int kFeatureListDescriptor = 6;
constexpr int kFeatureListHeaderSize = 4;

// Offsets in the probe's 94-byte scan record.
constexpr int kScanProductIdOffset = 2;
constexpr int kScanSerialOffset = 4;
constexpr int kScanSerialWidth = 16;
constexpr int kScanNameOffset = 20;
constexpr int kScanNameWidth = 33;
constexpr int kScanRegisteredHostOffset = 86;

QByteArray textField(const QByteArray &record, int offset, int width)
{
    const QByteArray field = record.mid(offset, width);
    const int end = field.indexOf('\0');
    return end < 0 ? field : field.left(end);
}

SimProbeSettings withPacketSize(SimProbeSettings settings, int reportLength)
{
    // Every link packet is one report, and replies longer than one come back as fragments.
    settings.packetSize = reportLength;
    return settings;
}

} // namespace

SimUsbProbe::SimUsbProbe(FakeHidBackend &fake, const QString &path,
                         const SimProbeSettings &settings, int reportLength)
    : m_fake(fake)
    , m_path(path)
    , m_reportLength(reportLength)
    , m_core(withPacketSize(settings, reportLength))
{
    QMutexLocker lock(&m_mutex);
    attachLocked();
}

SimUsbProbe::~SimUsbProbe()
{
    QMutexLocker lock(&m_mutex);
    if (m_attached) {
        m_fake.removeDevice(m_path);
        m_attached = false;
    }
    m_core.closeLink(m_linkId);
}

bool SimUsbProbe::isAttached() const
{
    QMutexLocker lock(&m_mutex);
    return m_attached;
}

void SimUsbProbe::unplug()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_attached)
            return;
        detachLocked();
    }
    UsbHidDeviceWatcher::postDeviceEvent(m_path, false);
}

void SimUsbProbe::plug()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_attached)
            return;
        attachLocked();
    }
    UsbHidDeviceWatcher::postDeviceEvent(m_path, true);
}

void SimUsbProbe::reenumerate()
{
    unplug();
    plug();
}

void SimUsbProbe::attachLocked()
{
    m_fake.addDevice(description());
    m_fake.setWriteHandler(m_path, [this](const QByteArray &report) { handleReport(report); });
    m_linkId = m_core.openLink(SimLinkKind::Usb);
    m_attached = true;
}

void SimUsbProbe::detachLocked()
{
    m_fake.removeDevice(m_path);
    // The USB link goes with the device: a port or lock it held is free again.
    m_core.closeLink(m_linkId);
    m_linkId = 0;
    m_attached = false;
}

FakeHidDevice SimUsbProbe::description() const
{
    const QByteArray scanInfo = m_core.scanInfo();
    const bool bootloader = m_core.isBootloaderMode();
    FakeHidDevice device(
            m_path, qFromLittleEndian<quint16>(scanInfo.constData()),
            qFromLittleEndian<quint16>(scanInfo.constData() + kScanProductIdOffset),
            QString::fromLatin1(textField(scanInfo, kScanSerialOffset, kScanSerialWidth)));
    device.releaseNumber = 0x0100;
    device.manufacturer = QString::fromLatin1(kManufacturer);
    device.product = QString::fromLatin1(textField(scanInfo, kScanNameOffset, kScanNameWidth))
            + QLatin1String(kProductMarker);
    device.usagePage = 0xFF00;
    device.usage = 0x0001;
    device.reportDescriptor = reportDescriptor(m_reportLength);
    if (!bootloader) {
        // The registered host's address, first octet first, as hexadecimal text; the feature
        // list's total length as hexadecimal text and its records as Latin-1 characters.
        const quint32 host
                = qFromBigEndian<quint32>(scanInfo.constData() + kScanRegisteredHostOffset);
        const QByteArray features = m_core.featureList();
        device.indexedStrings = {
                {kRegisteredHostDescriptor,
                 QStringLiteral("%1").arg(host, 8, 16, QLatin1Char('0')).toUpper()},
                {kFeatureListLengthDescriptor, QString::number(features.size(), 16).toUpper()},
                {kFeatureListDescriptor, QString::fromLatin1(features.mid(kFeatureListHeaderSize))},
        };
    }
    return device;
}

QByteArray SimUsbProbe::reportDescriptor(int length)
{
    const char count[2] = {char(length & 0xFF), char((length >> 8) & 0xFF)};
    // Usage page 0xFF00, usage 1, application collection; logical 0-255, 8-bit fields; one input
    // and one output report of `length` fields each, without report ids.
    return QByteArray::fromHex("0600ff0901a101150026ff007508") + QByteArray::fromHex("96")
            + QByteArray(count, 2) + QByteArray::fromHex("09018102") + QByteArray::fromHex("96")
            + QByteArray(count, 2) + QByteArray::fromHex("09019102c0");
}

void SimUsbProbe::handleReport(const QByteArray &report)
{
    // Without numbered reports only id 0 addresses the device, and an output report is at most
    // the report length long; anything else would be refused by the host's HID stack.
    if (report.isEmpty() || report.at(0) != 0 || report.size() - 1 > m_reportLength)
        return;
    const QByteArray packet = report.mid(1);

    int linkId;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_attached)
            return;
        linkId = m_linkId;
    }
    m_log.append(linkId, SimLinkKind::Usb, SimDirection::In, packet);
    const SimReplyBatch batch = m_core.handlePacket(linkId, packet);
    for (const QByteArray &reply : batch.packets) {
        m_log.append(linkId, SimLinkKind::Usb, SimDirection::Out, reply);
        m_fake.pushInputReport(m_path, reply.leftJustified(m_reportLength, '\0'));
    }
    if (batch.closeLink || batch.closeAllLinks) {
        // The probe starts its USB session afresh; the device itself stays attached.
        QMutexLocker lock(&m_mutex);
        if (m_attached && m_linkId == linkId) {
            m_core.closeLink(linkId);
            m_linkId = m_core.openLink(SimLinkKind::Usb);
        }
    }
}

#include "hidrawsysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A report descriptor is at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE of the kernel).
constexpr qint64 kMaxReportDescriptorSize = 4096;

bool readNumber(const QString &fileName, int *value)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    *value = file.readLine(32).trimmed().toInt(&ok, 10);
    return ok;
}

} // namespace

HidrawSysfs::HidrawSysfs(const QString &sysfsRoot)
    : m_root(sysfsRoot)
{ }

QString HidrawSysfs::deviceDirectory(const QString &devnode) const
{
    // Only a plain node name is looked up, so no path given to us can lead outside the hidraw
    // class directory.
    static const QRegularExpression nodeName(QStringLiteral("^hidraw[0-9]+$"));
    const QString name = QFileInfo(devnode).fileName();
    if (!nodeName.match(name).hasMatch())
        return QString();
    const QString link
            = m_root + QStringLiteral("/class/hidraw/") + name + QStringLiteral("/device");
    const QString target = QFileInfo(link).canonicalFilePath();
    return target;
}

QByteArray HidrawSysfs::reportDescriptor(const QString &devnode) const
{
    const QString directory = deviceDirectory(devnode);
    if (directory.isEmpty())
        return QByteArray();
    QFile file(directory + QStringLiteral("/report_descriptor"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(kMaxReportDescriptorSize);
}

bool HidrawSysfs::usbBusAndAddress(const QString &devnode, int *bus, int *address) const
{
    QString directory = deviceDirectory(devnode);
    if (directory.isEmpty() || !bus || !address)
        return false;
    const QString root = QFileInfo(m_root).canonicalFilePath();
    // The HID device sits below its USB interface, which sits below the USB device; the USB
    // device directory is the first one up the chain that carries "busnum" and "devnum".
    while (!directory.isEmpty() && directory.startsWith(root) && directory != root) {
        if (QFileInfo::exists(directory + QStringLiteral("/busnum"))
            && QFileInfo::exists(directory + QStringLiteral("/devnum"))) {
            return readNumber(directory + QStringLiteral("/busnum"), bus)
                    && readNumber(directory + QStringLiteral("/devnum"), address);
        }
        const QString parent = QFileInfo(directory).path();
        if (parent == directory)
            break;
        directory = parent;
    }
    return false;
}

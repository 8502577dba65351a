/*
 * Holds a table of address texts in memory between a load from the settings and a save back to
 * them, and turns it into discovery targets on request. Texts are stored unchecked and judged only
 * when targets are asked for, so an unusable one survives a save but yields no target. Changes
 * made through the setters reach the settings only with save(), which the destructor also calls.
 */
#include "remotescanaddresses.h"

#include "utilssingleinstance.h"

#include <QHostAddress>
#include <QSettings>

namespace {
const QString kRemoteEnabledKey = QStringLiteral("RemoteEnabled");

bool isPort(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt() clears ok for empty or non-numeric text; the range then refuses 0 and 65536.
    return ok && port > 0 && port <= 0xFFFF;
}
} // namespace

RemoteScanAddresses::RemoteScanAddresses()
    : groupName(QStringLiteral("Network Addresses"))
{
    UtilsSingleInstance::getInstance(nullptr);
    // release() hands the settings object to this class, which deletes it in the destructor, after
    // the last save.
    settings = UtilsSingleInstance::openSettings().release();
    load();
}

RemoteScanAddresses::~RemoteScanAddresses()
{
    save();
    delete settings;
}

void RemoteScanAddresses::setAddress(const QString &key, const QString &text)
{
    addresses.insert(key, text);
}

QString RemoteScanAddresses::value(const QString &key) const
{
    return addresses.value(key);
}

void RemoteScanAddresses::clear()
{
    addresses.clear();
}

QString RemoteScanAddresses::discoveryTarget(const QString &text)
{
    // "address", "address:port" or "address:port:debug port", as the network link reads them.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() > 3)
        return QString();
    // Only the dotted four-part form: the short forms ("1.2.3") name other addresses than they
    // seem to.
    QHostAddress address;
    if (!address.setAddress(parts.first()) || address.protocol() != QAbstractSocket::IPv4Protocol
        || address.toIPv4Address() == 0 || parts.first().count(QLatin1Char('.')) != 3)
        return QString();
    for (int i = 1; i < parts.size(); ++i) {
        if (!isPort(parts.at(i)))
            return QString();
    }
    QString target = address.toString();
    if (parts.size() == 1)
        return target + QLatin1Char(':') + QString::number(kDiscoveryPort);
    return target + QLatin1Char(':') + parts.mid(1).join(QLatin1Char(':'));
}

QStringList RemoteScanAddresses::addressList() const
{
    QStringList list;
    if (!remoteEnabled)
        return list;
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it) {
        const QString target = discoveryTarget(it.value());
        if (!target.isEmpty() && !list.contains(target))
            list.append(target);
    }
    return list;
}

void RemoteScanAddresses::load()
{
    settings->beginGroup(groupName);
    remoteEnabled = settings->value(kRemoteEnabledKey, false).toBool();
    const QStringList keys = settings->childKeys();
    for (const QString &key : keys) {
        // The switch shares the group with the addresses and must not be taken for one. Entries
        // already in the table stay unless a stored key replaces them.
        if (key != kRemoteEnabledKey)
            addresses.insert(key, settings->value(key).toString());
    }
    settings->endGroup();
}

void RemoteScanAddresses::save()
{
    // Removing the group first drops the stored keys that are no longer in the table. It has to
    // precede beginGroup(), after which names are relative to the group.
    settings->remove(groupName);
    settings->beginGroup(groupName);
    settings->setValue(kRemoteEnabledKey, remoteEnabled);
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->endGroup();
    UtilsSingleInstance::saveSettings(*settings);
}

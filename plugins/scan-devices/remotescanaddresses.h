#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QSettings;

// The remote scan switch and the table of extra probe addresses a network scan sends its
// discovery request to besides the broadcast. Kept in the suite's settings group
// "Network Addresses": read when created, written when destroyed.
class RemoteScanAddresses
{
public:
    // The port a probe listens for discovery requests on when an address names none.
    static constexpr quint16 kDiscoveryPort = 49001;

    RemoteScanAddresses();
    ~RemoteScanAddresses();
    RemoteScanAddresses(const RemoteScanAddresses &) = delete;
    RemoteScanAddresses &operator=(const RemoteScanAddresses &) = delete;

    bool isRemoteEnabled() const { return remoteEnabled; }
    void setRemoteEnabled(bool enabled) { remoteEnabled = enabled; }
    void setAddress(const QString &key, const QString &text);
    QString value(const QString &key) const;
    void clear();
    // The discovery targets for the engine: empty while remote scan is disabled; otherwise every
    // table text that names a usable IPv4 address ("0.0.0.0" is the empty editor's placeholder),
    // with the discovery port appended when the text names no port.
    QStringList addressList() const;
    // The text as a discovery target, or empty when it names no usable address.
    static QString discoveryTarget(const QString &text);

    void load();
    void save();

private:
    const QString groupName;
    QSettings *settings;
    QHash<QString, QString> addresses;
    bool remoteEnabled = false;
};

#pragma once

#include "base/brisktapcore_global.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tconfiguration.h"
#include "link/records/tselecteddevice.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVersionNumber>

#include <memory>

class Communication;
class QSettings;
class SecretSeal;

// The engine's memory of the probe the user chose: the selected-probe record with its link
// passwords, the probe's hardware feature list, a cached copy of its configuration record and the
// transport bound to it. It keeps the three in the settings group "LastSelectedDevice" between
// runs (the record and the configuration sealed, as they carry passwords), connects to the probe
// (open, log in on network links, read the configuration, check the firmware version) and carries
// the probe-level commands of control groups 1, 7 and 8.
//
// No lock of its own: the engine calls it under its device and selection mutexes. The record and
// the cached configuration are read under the selection mutex alone, so the probe commands that
// refresh them (run under the device mutex) take the record lock the engine hands over while they
// store. Passwords and the records that hold them are never logged.
class BRISKTAP_CORE_EXPORT DeviceSession
{
public:
    static constexpr char kOrganization[] = "Quillforge";
    static constexpr char kApplication[] = "BRISKTAP";
    static constexpr char kSettingsGroup[] = "LastSelectedDevice";
    static constexpr char kKeyDeviceSelected[] = "DeviceSelected";
    static constexpr char kKeyConfiguration[] = "Configuration";
    static constexpr char kKeyHardwareFeatureList[] = "HardwareFeatureList";
    static constexpr char kMinimumFirmwareVersion[] = "1.6.7";
    // Login field: the link password in Latin-1, cut or zero-padded to 33 bytes.
    static constexpr int kLoginFieldLength = 33;
    static constexpr int kGroup8RecordLength = 28;

    // settingsFile empty: the native settings of "Quillforge"/"BRISKTAP"; else that INI file.
    explicit DeviceSession(const QString &settingsFile = QString());
    // Writes the selection back to the settings.
    ~DeviceSession();
    DeviceSession(const DeviceSession &) = delete;
    DeviceSession &operator=(const DeviceSession &) = delete;

    // The lock held while the record and the cached configuration change from a probe command;
    // none (the default) for a session used from one thread.
    void setRecordLock(QMutex *lock) { m_recordLock = lock; }

    bool setCommunication(Communication *communication);
    Communication *communication() const { return m_communication; }

    // Opens the link and checks the probe. 0 with the link open; 38 no transport, 2 transport not
    // loaded, 33 open failed, 13/14 configuration/debug link password refused, 39 configuration
    // unreadable, 12 firmware older than the minimum. The link is closed after every failure.
    int connect(const TSelectedDevice &device, int link);
    // Group 1 command 4. 0 when the probe accepts the password, else 4.
    int login(const char password[kLoginFieldLength]);
    // Group 1 command 2. 0, or 35 (out and the cache unchanged).
    int readConfiguration(TConfiguration &out);
    // Group 1 command 3. 0, or 36 (the cache unchanged).
    int writeConfiguration(const TConfiguration &config);
    // Group 7 command 1, written without a reply (the probe restarts). 0, or 30.
    int resetDevice();
    // Group 7 commands 2 and 3: the probe's status; 15 when no reply of the command came.
    int startWifiServer();
    int findDevice();
    // Group 8: the probe's status; out only on 0. 15 when no reply of the command came; 140/141
    // when a successful reply does not carry the value or the whole record.
    int readGroup8Status(uint8_t &out);
    int readGroup8Value(uint8_t argument, uint8_t &out);
    int readGroup8Record(uint8_t argument, uint8_t out[kGroup8RecordLength]);

    // 2 when the transport is missing or not loaded, 34 when its scan fails, else 0.
    int scan(QList<ProgDeviceListItem> &found, Communication *communication, uint16_t productId);
    // The transport's link state (it may refresh the record's signal strength); closed when no
    // transport is bound.
    int getLinkState(TSelectedDevice &device);

    // 38 when nothing is selected or its link type is none.
    int getSelectedDevice(TSelectedDevice &out) const;
    // Stores the record; 38 (record kept) when featureList is a null array, else stores the list.
    int setSelectedDevice(const TSelectedDevice &device, const QByteArray &featureList);
    // Forgets the record, the cached configuration and the feature list.
    int clearSelectedDevice();
    // link 1: the debug-link password, else the configuration-link password. 38 without a record.
    int setLinkPassword(const QString &password, int link);
    // 35 when no configuration is cached.
    int getConfiguration(TConfiguration &out) const;
    // 1 when no feature list is stored.
    int getHardwareFeatureList(QByteArray &out) const;
    // The cached configuration's firmware version; null when none is cached or it is unreadable.
    QVersionNumber getFirmwareVersion() const;
    QString getMinimumFirmwareVersion() const;

    // 0, or 6 when the value is absent (or sealed under a key this user no longer has).
    int loadSelectedDevice();
    int loadHardwareFeatureList();
    int loadConfiguration();
    // Writes "DeviceSelected" now; 38 when nothing is selected.
    int saveSelectedDevice();

    // The stored form of a record: a Qt 6.0 data stream, little endian, fields in record order.
    static QByteArray selectedDeviceBlob(const TSelectedDevice &device);
    // Reads as far as the blob goes; fields it does not reach keep their values.
    static void readSelectedDeviceBlob(const QByteArray &blob, TSelectedDevice &device);

private:
    static QString settingsKey(const char *key);
    // The configuration record's firmware version text as a version number.
    static QVersionNumber firmwareVersionOf(const TConfiguration &config);
    bool readSealed(const char *key, QByteArray &value);
    bool writeSealed(const char *key, const QByteArray &value);
    void takeConfiguration(const TConfiguration &config);
    int statusCommand(uint8_t group, uint8_t command, const QByteArray &payload,
                      int expectedReplyLength, int exceptionCode, uint8_t *out, int outLength);
    int failConnect(int status);

    Communication *m_communication = nullptr;
    std::unique_ptr<TSelectedDevice> m_selected;
    std::unique_ptr<TConfiguration> m_configuration;
    QByteArray m_featureList;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SecretSeal> m_seal;
    QMutex *m_recordLock = nullptr;
};

#pragma once

// Common ground of the device configuration plug-in's tests: the suite's settings in a folder of
// the test's own, and the configuration records the probe may hold.

#include "link/tconfiguration.h"
#include "utilssingleinstance.h"

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace DeviceConfigTestSupport {

inline void prepareEnvironment()
{
    static QTemporaryDir home;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    UtilsSingleInstance::setApplicationName(QStringLiteral("BRISKTAP Suite"));
}

inline QByteArray bytes(const TConfiguration &record)
{
    return QByteArray(reinterpret_cast<const char *>(&record), int(sizeof record));
}

inline TConfiguration fromBytes(const QByteArray &bytes)
{
    TConfiguration record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, bytes.constData(), qMin(sizeof record, size_t(bytes.size())));
    return record;
}

inline void put(char *field, size_t width, const QByteArray &text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.constData(), qMin(width, size_t(text.size())));
}

// The "full" record: every text at its full width, both Wi-Fi passwords of 64 characters, the
// reserved bytes 0xA5. The gaps are 0 and every choice is one of the form's entries, so the
// form gives it back unchanged.
inline TConfiguration fullRecord()
{
    TConfiguration c;
    std::memset(&c, 0, sizeof c);
    put(c.manufacturerName, sizeof c.manufacturerName, QByteArray(32, 'M'));
    put(c.serialNumber, sizeof c.serialNumber, QByteArray(15, 'S'));
    put(c.hardwareVersion, sizeof c.hardwareVersion, QByteArray(16, 'H'));
    put(c.firmwareVersion, sizeof c.firmwareVersion, "1.6.7.0000000000");
    put(c.powerModuleSerialNumber, 16, QByteArray(16, 'p'));
    put(c.powerModuleFirmwareVersion, 16, QByteArray(16, 'f'));
    put(c.powerModuleHardwareVersion, 16, QByteArray(16, 'h'));
    put(c.deviceName, sizeof c.deviceName, "Bench probe \xe9" + QByteArray(19, 'n'));
    c.debugLinkPasswordEnabled = 1;
    put(c.debugLinkPassword, 32, QByteArray(32, 'd'));
    c.configLinkPasswordEnabled = 1;
    put(c.configLinkPassword, 32, QByteArray(32, 'c'));
    c.scannable = 1;
    c.wifiInterfaceEnabled = 1;
    c.antenna = 1;
    c.wifiMode = 2;
    c.txPower = 15;
    put(c.countryCode, 3, "USA");
    c.macFilterEnabled = 1;
    const quint8 mac[6] = {0x0A, 0x00, 0xFF, 0x12, 0x3B, 0x07};
    std::memcpy(c.macFilterAddress, mac, 6);
    c.sslEnabled = 1;
    put(c.stationSsid, 32, QByteArray(32, 's'));
    put(c.stationPassword, 64, QByteArray(63, 'w'));
    c.stationPasswordLength = 63;
    c.stationSecureType = 2;
    c.ipSettings = 0;
    c.stationIpAddress = qToLittleEndian<quint32>(0xC0A8010A);
    c.stationSubnetMask = qToLittleEndian<quint32>(0xFFFFFF00);
    c.stationGateway = qToLittleEndian<quint32>(0xC0A80101);
    c.stationDns = qToLittleEndian<quint32>(0x08080808);
    put(c.apSsid, 32, QByteArray(32, 'a'));
    put(c.apPassword, 64, QByteArray(13, 'k'));
    c.apPasswordLength = 13;
    c.apSecureType = 1;
    c.apChannel = 13;
    std::memset(c.reserved, 0xA5, sizeof c.reserved);
    return c;
}

// Values that none of the form's entries stands for.
inline TConfiguration outOfListRecord()
{
    TConfiguration c = fullRecord();
    c.txPower = 20;
    c.apChannel = 0;
    c.wifiMode = 7;
    c.stationSecureType = 3;
    c.apSecureType = 3;
    put(c.countryCode, 3, "JP");
    return c;
}

// Enable flags of 5: any non-zero value reads as true.
inline TConfiguration flags5Record()
{
    TConfiguration c = fullRecord();
    c.debugLinkPasswordEnabled = 5;
    c.configLinkPasswordEnabled = 5;
    c.macFilterEnabled = 5;
    c.scannable = 5;
    c.sslEnabled = 5;
    c.wifiInterfaceEnabled = 5;
    return c;
}

} // namespace DeviceConfigTestSupport

#define DEVICE_CONFIG_TEST_MAIN(TestClass) \
    int main(int argc, char **argv) \
    { \
        DeviceConfigTestSupport::prepareEnvironment(); \
        QApplication app(argc, argv); \
        TestClass test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }

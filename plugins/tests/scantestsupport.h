#pragma once

// Common ground of the scan plug-in's tests: probe records as a scan reports them, and a fake
// engine whose scans answer per link type.

#include "fakeengine.h"
#include "link/records/progdevicelistitem.h"
#include "utilssingleinstance.h"

#include <QApplication>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace ScanTestSupport {

// The suite's settings in a folder of this test's own; call before the application object.
inline void prepareEnvironment()
{
    static QTemporaryDir home;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    UtilsSingleInstance::setApplicationName(QStringLiteral("BRISKTAP Suite"));
}

inline QSettings suiteSettings()
{
    return QSettings(UtilsSingleInstance::getOrganization(),
                     UtilsSingleInstance::getApplicationName());
}

inline void clearSettings()
{
    QSettings settings = suiteSettings();
    settings.clear();
    settings.sync();
}

struct Probe
{
    QByteArray serial;
    QByteArray name;
    quint32 ip = 0;
    quint8 ssl = 0;
    qint16 strength = 0;
    quint16 configPort = 0;
    quint16 debugPort = 0;
    QByteArray features;
};

// The record a scan reports for `probe`; the texts are copied into their fields as they are, so
// a 33-byte name fills its field without a terminator.
inline ProgDeviceListItem item(const Probe &probe)
{
    TScanInfo info{};
    info.vendorId = qToLittleEndian(kProbeVendorId);
    info.productId = qToLittleEndian(kProbeProductId);
    std::memcpy(info.serialNumber, probe.serial.constData(),
                size_t(qMin<qsizetype>(probe.serial.size(), sizeof info.serialNumber)));
    std::memcpy(info.deviceName, probe.name.constData(),
                size_t(qMin<qsizetype>(probe.name.size(), sizeof info.deviceName)));
    info.sslFlag = probe.ssl;
    info.signalStrength = qToLittleEndian(probe.strength);
    ProgDeviceListItem result(info);
    result.setIp(probe.ip);
    result.setPorts(probe.configPort, probe.debugPort);
    result.setHardwareFeatureList(probe.features);
    return result;
}

// Every ScanDevices call of the engine answers with the probes listed for its link type.
inline void answerScans(FakeEngine &engine, const QMap<int, QList<Probe>> &byType)
{
    engine.setFiller("ScanDevices", [&engine, byType](void *out) {
        const QList<FakeEngine::Call> calls = engine.calls();
        int type = -1;
        for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
            if (it->name == QLatin1String("ScanDevices")) {
                type = it->arguments.value(1).toInt();
                break;
            }
        }
        auto *found = static_cast<QList<ProgDeviceListItem> *>(out);
        for (const Probe &probe : byType.value(type))
            found->append(item(probe));
    });
}

} // namespace ScanTestSupport

#define SCAN_TEST_MAIN(TestClass) \
    int main(int argc, char **argv) \
    { \
        ScanTestSupport::prepareEnvironment(); \
        QApplication app(argc, argv); \
        TestClass test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }

#pragma once

// Common ground of the device configuration plug-in's tests: the suite's settings in a folder of
// the test's own, and the configuration records the probe may hold.

#include "link/records/tconfiguration.h"
#include "simconfigurationrecords.h"
#include "utilssingleinstance.h"

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// The simulated probe's fixture records, as the engine's record type.
inline TConfiguration fullRecord()
{
    return fromBytes(SimConfigurationRecords::full());
}

inline TConfiguration outOfListRecord()
{
    return fromBytes(SimConfigurationRecords::outOfList());
}

inline TConfiguration flags5Record()
{
    return fromBytes(SimConfigurationRecords::flagsFive());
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

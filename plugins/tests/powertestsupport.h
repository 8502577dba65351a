#pragma once

// Common ground of the power plug-in's end-to-end tests: the process's engine with a simulated
// probe on loopback selected, whose power module the test sets, and lookups of the dialogs the
// pages open.

#include "halvaneinterface.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpowerboards.h"
#include "simproberecord.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilssingleinstance.h"

#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace PowerTestSupport {

// Settings in a folder of this test's own; call before the application object.
inline void prepareEnvironment()
{
    static QTemporaryDir home;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    UtilsSingleInstance::setApplicationName(QStringLiteral("BRISKTAP Suite"));
}

// Selects the probe again with its current feature list, as a new scan would; the engine then
// reports the probe to every listener.
inline void reselect(HalvaneInterface *engine, SimNetworkProbe *probe)
{
    engine->SelectDevice(recordFor(probe), probe->core().featureList());
}

inline SimNetworkProbe *startProbe(SimNetworkHost &host, int moduleType)
{
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.50"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    SimProbeSettings settings;
    settings.featureList = SimPowerBoards::featureListWithModuleType(moduleType);
    QString error;
    SimNetworkProbe *probe = host.startProbe(settings, endpoint, &error);
    if (!probe)
        qWarning("probe did not start: %s", qPrintable(error));
    return probe;
}

// The texts of the message dialogs open over `page`.
inline QStringList dialogMessages(QWidget *page)
{
    QStringList texts;
    if (!page)
        return texts;
    for (UtilsDialog *dialog : page->findChildren<UtilsDialog *>()) {
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
    }
    return texts;
}

} // namespace PowerTestSupport

#define POWER_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        PowerTestSupport::prepareEnvironment();                                                    \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

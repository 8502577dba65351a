#include "scandeviceplugin.h"

#include "halvaneinterface.h"
#include "scanprogdevicewidget.h"
#include "utilssidebar.h"

ScanDevicePlugin::ScanDevicePlugin()
    : QObject(nullptr)
    , sidebar(UtilsSidebar::getInstance(nullptr))
{
    // In the suite the engine exists already, so both calls return it.
    progWidget = new ScanProgDeviceWidget(nullptr, InitializeHalvane(QString(), QString()));
    const int item = sidebar->getSidebarItemId_halvane();
    progWidget = sidebar->updateConnection(progWidget, nullptr, 0, item);
}

ScanDevicePlugin::~ScanDevicePlugin() = default;

QWidget *ScanDevicePlugin::getProgWidget()
{
    return progWidget.data();
}

QWidget *ScanDevicePlugin::getBootloaderWidget()
{
    return bootloaderWidget.data();
}

void ScanDevicePlugin::slotShowBootloaderWidget()
{
    sidebar->slotShowWidget(bootloaderWidget.data());
}

void ScanDevicePlugin::slotShowProgWidget()
{
    sidebar->slotShowWidget(progWidget.data());
}

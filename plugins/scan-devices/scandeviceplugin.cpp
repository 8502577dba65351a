#include "scandeviceplugin.h"

#include "halvaneinterface.h"
#include "scanbootloaderdevicewidget.h"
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

    // The firmware update page is embedded by the suite's updates page, not registered here.
    auto *bootloader = new ScanBootloaderDeviceWidget(nullptr, InitializeHalvane(QString(), QString()));
    bootloaderWidget = bootloader;
    bootloader->setScanListPage(qobject_cast<ScanProgDeviceWidget *>(progWidget.data()));
    // Through the interface, so that an override is reached.
    connect(bootloader, &ScanBootloaderDeviceWidget::signalBootloadingCompleted, this,
            [this] { slotShowProgWidget(); });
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

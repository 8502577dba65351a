/*
 * Registers the page with the sidebar on construction; later calls hand out or show the widget
 * that updateConnection returned, or null once it is destroyed.
 */
#include "deviceconfigplugin.h"

#include "deviceconfigwidget.h"
#include "halvaneinterface.h"
#include "utilssidebar.h"

DeviceConfigPlugin::DeviceConfigPlugin()
    : QObject(nullptr)
    , sidebar(UtilsSidebar::getInstance(nullptr))
{
    // In the suite the engine exists already, so the call returns it.
    HalvaneInterface *engine = InitializeHalvane(QString(), QString());
    page = new DeviceConfigWidget(nullptr, engine);
    const int item = sidebar->getSidebarItemId_halvane();
    // The returned widget replaces the one just created, so later calls use it.
    page = sidebar->updateConnection(page, nullptr, 1, item);
}

DeviceConfigPlugin::~DeviceConfigPlugin() = default;

QWidget *DeviceConfigPlugin::getWidget()
{
    return page.data();
}

void DeviceConfigPlugin::slotShowWidget()
{
    sidebar->slotShowWidget(page.data());
}

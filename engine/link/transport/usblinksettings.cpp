/*
 * Reads the two USB time-outs from their settings group, starting from the defaults so that an
 * unusable value changes nothing.
 */
#include "link/transport/usblinksettings.h"

#include "base/settingsvalue.h"

#include <QSettings>

UsbLinkSettings UsbLinkSettings::fromSettings(QSettings &store)
{
    UsbLinkSettings settings;
    store.beginGroup(QStringLiteral("UsbLink"));
    readNonNegative(store, "ReadTimeoutMs", settings.readTimeoutMs);
    readNonNegative(store, "ExchangeTimeoutMs", settings.exchangeTimeoutMs);
    store.endGroup();
    return settings;
}

#include "link/transport/usblinksettings.h"

#include <QSettings>

namespace {

void readMilliseconds(QSettings &store, const char *key, int &ms)
{
    bool ok = false;
    const int value = store.value(QLatin1String(key)).toInt(&ok);
    if (ok && value >= 0)
        ms = value;
}

} // namespace

UsbLinkSettings UsbLinkSettings::fromSettings(QSettings &store)
{
    UsbLinkSettings settings;
    store.beginGroup(QStringLiteral("UsbLink"));
    readMilliseconds(store, "ReadTimeoutMs", settings.readTimeoutMs);
    readMilliseconds(store, "ExchangeTimeoutMs", settings.exchangeTimeoutMs);
    store.endGroup();
    return settings;
}

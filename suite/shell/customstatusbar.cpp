#include "customstatusbar.h"

#include <QHBoxLayout>
#include <QLabel>

CustomStatusbar::CustomStatusbar(QWidget *parent)
    : QFrame(parent)
    , caption(new QLabel(QStringLiteral("Selected Device:"), this))
    , device(new QLabel(QStringLiteral("None"), this))
    , link(new QLabel(this))
{
    setProperty("type", "status_bar");
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    caption->setProperty("title", true);
    // Probe names come from the probe: never read as markup.
    device->setTextFormat(Qt::PlainText);
    link->setTextFormat(Qt::PlainText);
    link->setProperty("title", true);
    layout->addWidget(caption);
    layout->addWidget(device);
    layout->addStretch(1);
    layout->addWidget(link);
}

void CustomStatusbar::setHalvane(HalvaneInterface *engine_)
{
    engine = engine_;
}

void CustomStatusbar::setDeviceText(const QString &text)
{
    device->setText(text);
}

QString CustomStatusbar::deviceText() const
{
    return device->text();
}

void CustomStatusbar::setPowerStatus(int state, int type)
{
    Q_UNUSED(state)
    Q_UNUSED(type)
}

void CustomStatusbar::SlotStatusbarUpdate(DEVICE_LINK_STATE state, QString deviceName,
                                          COMMUNICATION_TYPE type)
{
    device->setText(deviceName.isEmpty() ? QStringLiteral("None") : deviceName);
    const char *kind = type == COMMUNICATION_NETWORK ? "WiFi" : "USB";
    switch (int(state)) {
    case 2:
        link->setText(QStringLiteral("%1 link is available").arg(QLatin1String(kind)));
        break;
    case 1:
        link->setText(QStringLiteral("%1 link is blocked").arg(QLatin1String(kind)));
        break;
    case 0:
        link->setText(QStringLiteral("Link is closed"));
        break;
    default:
        link->setText(QStringLiteral("Not available"));
        break;
    }
}

void CustomStatusbar::SlotMonitoringActive(bool active)
{
    powerMonitoringActive = active;
}

void CustomStatusbar::SlotNumberOfPowerNotificationsChanged(int count)
{
    powerNotifications = count;
}

/*
 * Carries a device path in a Qt event whose type tells arrival from removal.
 */
#include "usbhiddeviceevent.h"

namespace {
// Each registration call hands out a new id, so the two types differ from each other and from
// other registered events.
const QEvent::Type kArrivalType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kRemovalType = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

UsbHidDeviceEvent::UsbHidDeviceEvent(QEvent::Type type, const QString &path)
    : QEvent(type)
    , m_path(path)
{ }

UsbHidDeviceEvent::~UsbHidDeviceEvent() = default;

QString UsbHidDeviceEvent::getPath() const
{
    return m_path;
}

QEvent::Type UsbHidDeviceEvent::arrivalType()
{
    return kArrivalType;
}

QEvent::Type UsbHidDeviceEvent::removalType()
{
    return kRemovalType;
}

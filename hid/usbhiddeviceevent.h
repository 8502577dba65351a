#pragma once

#include "hidportlibrary_global.h"

#include <QEvent>
#include <QString>

// Arrival or removal of the HID device at a path, posted to every device watcher.
class HID_PORT_LIBRARY_EXPORT UsbHidDeviceEvent : public QEvent
{
public:
    UsbHidDeviceEvent(QEvent::Type type, const QString &path);
    ~UsbHidDeviceEvent() override;

    QString getPath() const;

    // Both types are taken from Qt's event-type registry when the library is loaded.
    static QEvent::Type arrivalType();
    static QEvent::Type removalType();

private:
    QString m_path;
};

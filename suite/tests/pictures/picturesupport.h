#pragma once

// What the picture programs share: saving a window as the X server shows it, and letting the
// event loop run while animations settle.

#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace PictureSupport {

inline bool save(QWidget *window, const QString &file)
{
    // What the X server shows of the window, not a fresh rendering of the widgets.
    QPixmap picture = window->screen()->grabWindow(window->winId());
    if (picture.isNull())
        picture = window->grab();
    return picture.save(file, "PNG");
}

inline void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace PictureSupport

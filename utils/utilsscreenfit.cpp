#include "utilsscreenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {
// The top left corner that puts a rectangle of `size` inside `area` with the least move from
// `wanted`; the area's own corner where the size is larger.
QPoint inside(const QPoint &wanted, const QSize &size, const QRect &area)
{
    return {std::max(area.left(), std::min(wanted.x(), area.right() + 1 - size.width())),
            std::max(area.top(), std::min(wanted.y(), area.bottom() + 1 - size.height()))};
}
} // namespace

UtilsScreenFit::UtilsScreenFit(QWidget *window)
    : QObject(window)
{ }

QRect UtilsScreenFit::within(const QRect &frame, const QRect &area)
{
    if (area.isEmpty())
        return frame;
    const QSize size = frame.size().boundedTo(area.size());
    return {inside(frame.topLeft(), size, area), size};
}

QRect UtilsScreenFit::availableArea(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (window && !window->isVisible() && window->parentWidget())
        screen = window->parentWidget()->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize UtilsScreenFit::room(const QWidget *widget)
{
    const QWidget *window = widget->window();
    QSize around = window->frameGeometry().size() - window->size();
    // What the window's own margins take is known once it is laid out and shown.
    if (window != widget && window->isVisible())
        around = around.expandedTo(window->frameGeometry().size() - widget->size());
    return (availableArea(window).size() - around).expandedTo(QSize(0, 0));
}

void UtilsScreenFit::fit(QWidget *window, const QRect &frame)
{
    if (!window || !window->isWindow()
        || (window->windowState()
            & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return;
    const QRect current = window->frameGeometry();
    const QRect wanted = frame.isNull() ? current : frame;
    const QSize margins = current.size() - window->size();
    const QRect bounded = within(wanted, area);
    if (bounded.size() != wanted.size() || wanted.size() != current.size())
        window->resize(bounded.size() - margins);
    // The least size may keep the window larger than the area.
    const QPoint corner = inside(wanted.topLeft(), window->size() + margins, area);
    if (corner != current.topLeft())
        window->move(corner);
}

void UtilsScreenFit::keepOnScreen(QWidget *window)
{
    if (window && !window->findChild<UtilsScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
        window->installEventFilter(new UtilsScreenFit(window));
}

bool UtilsScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = static_cast<QWidget *>(parent());
    if (watched != window)
        return false;
    if (event->type() == QEvent::Show) {
        fit(window);
    } else if (event->type() == QEvent::Resize && window->isVisible() && !refitPending) {
        // Once the window's layout has taken the new size.
        refitPending = true;
        QMetaObject::invokeMethod(
                this,
                [this, window] {
                    refitPending = false;
                    if (window->isVisible())
                        fit(window);
                },
                Qt::QueuedConnection);
    }
    return false;
}

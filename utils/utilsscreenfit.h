#pragma once

#include "brisktaputils_global.h"

#include <QObject>
#include <QRect>

class QWidget;

// Where the windows of the windowed front ends lie: within the free area (the available
// geometry) of the screen each is shown on, the window system's frame included, so that none
// opens with a part of it, a button included, off the screen. A window is never made larger,
// nor moved while it lies inside.
class BRISKTAP_UTILS_EXPORT UtilsScreenFit : public QObject
{
    Q_OBJECT

public:
    // `frame` moved, and cut down where it is larger than `area`, to lie within `area`; `frame`
    // itself for an empty area (no screen).
    static QRect within(const QRect &frame, const QRect &area);

    // The free area of the screen `window` is shown on, or is to open on (its parent's), else
    // of the primary screen; empty without a screen.
    static QRect availableArea(const QWidget *window);

    // The largest size `widget` may take for its shown window to fit the free area: that area
    // less what the window takes around the widget (the frame, the window's own margins).
    static QSize room(const QWidget *widget);

    // Gives `window` the frame `frame` (its current frame when none is given) within the free
    // area: its size bounded there as far as its least size allows, its top left corner moved
    // so that it lies inside (a window that cannot be made small enough keeps its top left
    // corner in the area's). A maximised, full-screen or minimised window is left alone.
    static void fit(QWidget *window, const QRect &frame = QRect());

    // Fits `window` whenever it is shown and whenever its size changes while it is shown (its
    // content grew, say), from then on.
    static void keepOnScreen(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit UtilsScreenFit(QWidget *window);

    bool refitPending = false;
};

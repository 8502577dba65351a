#pragma once

#include "brisktaputils_global.h"

#include <QPointer>
#include <QWidget>

// Gives the keyboard focus back where the user was once an operation has ended. The control
// that starts an operation is disabled while it runs (often with its whole page), and the focus
// then leaves it for the next control or for nothing at all: afterwards no focus shows and the
// next Tab starts again at the window's first control. A page tells this object which control
// started the operation and, once the operation has ended and its controls are enabled again,
// the focus goes back to that control, or to the nearest control of the page that can take it.
//
// GUI thread only.
class BRISKTAP_UTILS_EXPORT UtilsFocusReturn
{
public:
    // `page`: the controls that may take the focus when the one that started cannot.
    explicit UtilsFocusReturn(QWidget *page);

    // The operation starts from `trigger`, the control the user pressed. Called before the
    // operation disables or covers its controls: a focus on the page is kept on the page until
    // the end.
    void start(QWidget *trigger);
    // The operation has ended and its controls are enabled again; nothing happens without a
    // start() before it, nor when the user has put the focus elsewhere in the window
    // meanwhile. In a window that is not active the focus is set for when it is again.
    void end();
    // The operation has ended and took its trigger with it while `next` takes the page's place
    // (a list drawn anew, another page of the window shown): the focus goes to `control` on
    // `next`, now if `next` is shown, else once it is. Nothing happens without a start() before
    // it, nor when the user has put the focus elsewhere in the window meanwhile.
    void endOn(QWidget *next, QWidget *control);

    // A control that takes the focus from the keyboard now: enabled, shown, a Tab stop.
    static bool canTakeFocus(const QWidget *widget);
    // Whether the focus of `page`'s window may be given back on the page: it is nowhere, on a
    // control that cannot have it any longer, or on the page itself (where Qt put it when it
    // took it from a disabled or deleted control).
    static bool focusMayReturnTo(const QWidget *page);

private:
    // The trigger, else the first control after it in the Tab chain within the page that can
    // take the focus, else the last one before it.
    QWidget *nearestControl() const;

    QPointer<QWidget> page;
    QPointer<QWidget> trigger;
    // Between start() and the end: the trigger may be gone meanwhile.
    bool running = false;
};

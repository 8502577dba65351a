#include "utilsfocusreturn.h"

#include <QEvent>

namespace {

// Gives `control` the focus once `next` is shown, unless the focus has been put elsewhere in the
// window by then (on neither the page the operation ran on nor `next`); goes after that one
// show, or with `next`.
class FocusOnShow : public QObject
{
public:
    FocusOnShow(QWidget *left_, QWidget *next_, QWidget *control_)
        : QObject(next_)
        , left(left_)
        , next(next_)
        , control(control_)
    {
        next_->installEventFilter(this);
    }

    void giveFocus() const
    {
        if (control && UtilsFocusReturn::canTakeFocus(control)
            && (UtilsFocusReturn::focusMayReturnTo(left)
                || UtilsFocusReturn::focusMayReturnTo(next)))
            control->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == next && event->type() == QEvent::Show) {
            next->removeEventFilter(this);
            giveFocus();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> left;
    QPointer<QWidget> next;
    QPointer<QWidget> control;
};

} // namespace

UtilsFocusReturn::UtilsFocusReturn(QWidget *page_)
    : page(page_)
{
}

void UtilsFocusReturn::start(QWidget *trigger_)
{
    trigger = trigger_;
    running = trigger_ != nullptr;
    if (!running || !page || !page->isEnabled() || !page->isVisible())
        return;
    // While the operation runs its controls are disabled or covered, and Qt would move the
    // focus of a disabled control on along the Tab chain: to the next control that can take it,
    // on another page or in the toolbar, where the user's next key would act. The page itself
    // holds it meanwhile (also while the window is not active, as under a dialog that asks
    // first), so that nothing outside the page has it when the operation ends.
    QWidget *focus = page->window()->focusWidget();
    if (focus && focus != page && (focus == trigger_ || page->isAncestorOf(focus)))
        page->setFocus(Qt::OtherFocusReason);
}

void UtilsFocusReturn::end()
{
    QWidget *target = nearestControl();
    trigger = nullptr;
    running = false;
    if (target && focusMayReturnTo(page))
        target->setFocus(Qt::OtherFocusReason);
}

void UtilsFocusReturn::endOn(QWidget *next, QWidget *control)
{
    const bool started = running;
    trigger = nullptr;
    running = false;
    if (!started || !next || !control || !focusMayReturnTo(page))
        return;
    auto *onShow = new FocusOnShow(page, next, control);
    if (next->isVisible()) {
        onShow->giveFocus();
        delete onShow;
    }
}

bool UtilsFocusReturn::focusMayReturnTo(const QWidget *page)
{
    if (!page)
        return false;
    const QWidget *focus = page->window()->focusWidget();
    return !focus || !canTakeFocus(focus) || focus == page || page->isAncestorOf(focus);
}

bool UtilsFocusReturn::canTakeFocus(const QWidget *widget)
{
    return widget && widget->isEnabled() && widget->isVisible()
            && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

QWidget *UtilsFocusReturn::nearestControl() const
{
    if (!trigger || !page)
        return nullptr;
    if (canTakeFocus(trigger))
        return trigger;
    const auto onPage = [this](const QWidget *widget) {
        return widget != page && page->isAncestorOf(widget) && canTakeFocus(widget);
    };
    for (QWidget *next = trigger->nextInFocusChain(); next && next != trigger;
         next = next->nextInFocusChain()) {
        if (onPage(next))
            return next;
    }
    for (QWidget *previous = trigger->previousInFocusChain(); previous && previous != trigger;
         previous = previous->previousInFocusChain()) {
        if (onPage(previous))
            return previous;
    }
    return nullptr;
}

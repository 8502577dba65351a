#include "utilsfocusreturn.h"

UtilsFocusReturn::UtilsFocusReturn(QWidget *page_)
    : page(page_)
{
}

void UtilsFocusReturn::start(QWidget *trigger_)
{
    trigger = trigger_;
}

void UtilsFocusReturn::end()
{
    QWidget *target = nearestControl();
    trigger = nullptr;
    if (target && focusMayReturnTo(page))
        target->setFocus(Qt::OtherFocusReason);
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

/*
 * Changes pages in two stages. setCurrentWidget() stores the target and starts fading the old page
 * out; slotEndChangeCurrent() then makes the real switch and fades the new page in. Without
 * animation, or with no current page, the second stage runs at once.
 */
#include "utilsstackedwidget.h"

#include "utilsfade.h"

UtilsStackedWidget::UtilsStackedWidget(QWidget *parent, bool animated_)
    : QStackedWidget(parent)
    , animated(animated_)
{ }

void UtilsStackedWidget::setCurrentIndex(int index)
{
    if (QWidget *page = widget(index))
        setCurrentWidget(page);
}

void UtilsStackedWidget::setCurrentWidget(QWidget *page)
{
    changeTarget = page;
    if (!animated || !currentWidget()) {
        slotEndChangeCurrent();
        return;
    }
    if (fadingOut)
        return; // the running fade-out ends on the newest target
    fadingOut = true;
    auto *fade = new UtilsFade(currentWidget(), this, kFadeInMs, kFadeOutMs);
    fade->SetOpacity(kLowOpacity, kHighOpacity);
    fade->SelfDestroyEnabled(true);
    // The fade-out's end, whether it finishes or its page goes away, continues the change.
    connect(fade, &QObject::destroyed, this, [this] {
        // The slot clears fadingOut, so a fade destroyed after the slot has run does not continue
        // the change twice.
        if (fadingOut)
            slotEndChangeCurrent();
    });
    // The leading 1 is what Qt's SLOT() macro puts before a slot's signature.
    fade->Out("1slotEndChangeCurrent()");
}

void UtilsStackedWidget::slotEndChangeCurrent()
{
    fadingOut = false;
    QWidget *page = changeTarget;
    // The target may have left the stack during the fade-out; the present page then stays.
    if (!page || indexOf(page) < 0)
        return;
    QStackedWidget::setCurrentWidget(page);
    if (!animated)
        return;
    auto *fade = new UtilsFade(page, this, kFadeInMs, kFadeOutMs);
    fade->SetOpacity(kLowOpacity, kHighOpacity);
    fade->SelfDestroyEnabled(true);
    fade->In();
}

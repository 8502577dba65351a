/*
 * Creates an opacity effect on a widget and turns each fade request into a property animation
 * handed to a shared queue. The queue's finished signal comes back here and can end the object's
 * life when self-destruction is enabled. The effect belongs to the widget, so it stays in place
 * after this object is gone.
 */
#include "utilsfade.h"

#include "utilssequentialanimation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

UtilsFade::UtilsFade(QWidget *widget, QObject *receiver_, int inDuration_, int outDuration_)
    : QObject(nullptr)
    , target(widget)
    , receiver(receiver_)
    , inDuration(inDuration_)
    , outDuration(outDuration_)
    , queue(new UtilsSequentialAnimation)
{
    if (widget) {
        opacityEffect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(opacityEffect);
    }
    connect(queue, &UtilsSequentialAnimation::SignalAllAnimationsFinished, this,
            &UtilsFade::SlotAllAnimationsFinished);
}

UtilsFade::~UtilsFade()
{
    // The queue has no parent, so it is deleted by hand.
    delete queue;
}

void UtilsFade::In(const char *slot)
{
    queueFade(lowOpacity, highOpacity, inDuration, slot);
}

void UtilsFade::Out(const char *slot)
{
    queueFade(highOpacity, lowOpacity, outDuration, slot);
}

// The end points and duration are fixed when the fade is queued, so later setter calls affect only
// later fades. With low 0.2 and high 0.8, In() runs from 0.2 to 0.8 whatever the current opacity
// is.
void UtilsFade::queueFade(double from, double to, int duration, const char *slot)
{
    // Parented to the effect, so that an effect replaced by another takes its animations along.
    auto *animation = new QPropertyAnimation(opacityEffect, "opacity", opacityEffect);
    animation->setDuration(duration);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // A receiver destroyed before this point reads as null and is skipped; one destroyed later is
    // disconnected by Qt.
    if (receiver && slot)
        connect(animation, SIGNAL(finished()), receiver, slot);
    queue->AddAnimation(animation);
}

void UtilsFade::SetOpacity(double low, double high)
{
    lowOpacity = low;
    highOpacity = high;
}

void UtilsFade::SetInDuration(int milliseconds)
{
    inDuration = milliseconds;
}

void UtilsFade::SetOutDuration(int milliseconds)
{
    outDuration = milliseconds;
}

void UtilsFade::SelfDestroyEnabled(bool enabled)
{
    selfDestroy = enabled;
}

void UtilsFade::ClearAnimationList()
{
    queue->DestroyAllAnimations();
}

void UtilsFade::SlotAllAnimationsFinished()
{
    if (selfDestroy)
        deleteLater();
}

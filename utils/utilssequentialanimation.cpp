#include "utilssequentialanimation.h"

UtilsSequentialAnimation::UtilsSequentialAnimation()
    : QObject(nullptr)
{ }

UtilsSequentialAnimation::~UtilsSequentialAnimation()
{
    deleteWaiting(false);
}

void UtilsSequentialAnimation::AddAnimation(QPropertyAnimation *animation)
{
    if (!animation)
        return;
    queue.append(animation);
    connect(animation, &QAbstractAnimation::finished, this,
            &UtilsSequentialAnimation::SlotAnimationFinished);
    connect(animation, &QObject::destroyed, this, &UtilsSequentialAnimation::animationDestroyed);
    if (queue.size() == 1)
        startFirst();
}

void UtilsSequentialAnimation::startFirst()
{
    emit SignalNewAnimationStarts();
    QPropertyAnimation *first = queue.constFirst();
    if (!first->targetObject()) {
        // Its target was deleted while it waited: it cannot run, and must not hold up the rest.
        queue.removeFirst();
        disconnect(first, nullptr, this, nullptr);
        delete first;
        if (queue.isEmpty())
            emit SignalAllAnimationsFinished();
        else
            startFirst();
        return;
    }
    first->start(QAbstractAnimation::DeleteWhenStopped);
}

void UtilsSequentialAnimation::SlotAnimationFinished()
{
    // An animation that ran on after DestroyAllAnimations ends while newer ones are queued.
    if (auto *finished = qobject_cast<QPropertyAnimation *>(sender())) {
        if (!queue.isEmpty() && queue.constFirst() != finished)
            return;
    }
    if (queue.isEmpty()) {
        emit SignalAllAnimationsFinished();
        return;
    }
    queue.removeFirst();
    if (queue.isEmpty())
        emit SignalAllAnimationsFinished();
    else
        startFirst();
}

void UtilsSequentialAnimation::animationDestroyed()
{
    // The guard of a deleted animation is already null here.
    const bool runningGone = !queue.isEmpty() && queue.constFirst().isNull();
    queue.removeIf([](const QPointer<QPropertyAnimation> &a) { return a.isNull(); });
    if (!runningGone)
        return;
    // The running animation was deleted without finishing (stopped, or its target went away).
    if (queue.isEmpty())
        emit SignalAllAnimationsFinished();
    else
        startFirst();
}

void UtilsSequentialAnimation::deleteWaiting(bool keepRunningLinked)
{
    const QList<QPointer<QPropertyAnimation>> dropped = queue;
    queue.clear();
    for (qsizetype i = 0; i < dropped.size(); ++i) {
        QPropertyAnimation *animation = dropped.at(i);
        if (!animation)
            continue;
        disconnect(animation, nullptr, this, nullptr);
        if (animation->state() == QAbstractAnimation::Stopped)
            delete animation;
        else if (keepRunningLinked)
            // It runs on; its end still closes the queue.
            connect(animation, &QAbstractAnimation::finished, this,
                    &UtilsSequentialAnimation::SlotAnimationFinished);
    }
}

void UtilsSequentialAnimation::DestroyAllAnimations()
{
    deleteWaiting(true);
}

int UtilsSequentialAnimation::NumberOfWaitingAnimations() const
{
    return int(queue.size());
}

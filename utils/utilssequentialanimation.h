#pragma once

#include "brisktaputils_global.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>

// Runs property animations strictly one after another, in the order they are added. Each one is
// started with DeleteWhenStopped and deletes itself.
class BRISKTAP_UTILS_EXPORT UtilsSequentialAnimation : public QObject
{
    Q_OBJECT

public:
    UtilsSequentialAnimation();
    // Animations that never started are deleted; the running one runs on and deletes itself.
    ~UtilsSequentialAnimation() override;

    void AddAnimation(QPropertyAnimation *animation);
    // Empties the queue: the running animation runs on, the waiting ones are deleted unstarted.
    void DestroyAllAnimations();
    // The entries of the queue, the running one included.
    int NumberOfWaitingAnimations() const;

signals:
    void SignalNewAnimationStarts();
    void SignalAllAnimationsFinished();

public slots:
    void SlotAnimationFinished();

private:
    void startFirst();
    void animationDestroyed();
    void deleteWaiting(bool keepRunningLinked);

    QList<QPointer<QPropertyAnimation>> queue;
};

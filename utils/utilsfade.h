#pragma once

#include "brisktaputils_global.h"

#include <QGraphicsOpacityEffect>
#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QWidget;
class UtilsSequentialAnimation;

// Fades a widget's opacity in or out through an opacity effect; fades of one object run one after
// another.
class BRISKTAP_UTILS_EXPORT UtilsFade : public QObject
{
    Q_OBJECT

public:
    UtilsFade(QWidget *widget, QObject *receiver, int inDuration, int outDuration);
    ~UtilsFade() override;

    // `slot` is a slot signature of the receiver in the form of Qt's SLOT macro, or null.
    void In(const char *slot = nullptr);
    void Out(const char *slot = nullptr);
    void SetOpacity(double low, double high);
    void SetInDuration(int milliseconds);
    void SetOutDuration(int milliseconds);
    void SelfDestroyEnabled(bool enabled);
    void ClearAnimationList();

    QGraphicsOpacityEffect *effect() const { return opacityEffect; }

private slots:
    void SlotAllAnimationsFinished();

private:
    void queueFade(double from, double to, int duration, const char *slot);

    QPointer<QWidget> target;
    QPointer<QObject> receiver;
    int inDuration;
    int outDuration;
    double highOpacity = 1.0;
    double lowOpacity = 0.0;
    bool selfDestroy = false;
    // The widget owns the effect, and another effect set on it later deletes this one.
    QPointer<QGraphicsOpacityEffect> opacityEffect;
    UtilsSequentialAnimation *queue;
};

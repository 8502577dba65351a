/*
 * Turns each setValue call into an animation of the bar's value property and hands it to a queue,
 * so that quick calls play in order instead of overwriting each other.
 */
#include "utilsprogressbar.h"

#include "utilsmisc.h"
#include "utilssequentialanimation.h"

#include <QPropertyAnimation>

namespace {
constexpr int kDropToZeroMs = 1;
}

UtilsProgressBar::UtilsProgressBar(QWidget *parent)
    : QProgressBar(parent)
    , queue(new UtilsSequentialAnimation)
{
    // The base class setter takes effect at once, without queueing a step.
    QProgressBar::setValue(0);
    setProperty("progressbar-type", QStringLiteral("regular"));
}

UtilsProgressBar::~UtilsProgressBar()
{
    delete queue;
}

void UtilsProgressBar::setAnimationDuration(unsigned int milliseconds)
{
    duration = milliseconds;
}

void UtilsProgressBar::setRange(int minimum, int maximum)
{
    const bool infinite = minimum == 0 && maximum == 0;
    UtilsMisc().SetProperty(this, "progressbar-type",
                            infinite ? QStringLiteral("infinite") : QStringLiteral("regular"));
    update();
    QProgressBar::setRange(minimum, maximum);
}

void UtilsProgressBar::setValue(int value)
{
    auto *step = new QPropertyAnimation(this, "value", this);
    // Starts at the last requested value, since the bar itself may still lag behind: setValue(40)
    // and then setValue(70) queue 0 to 40 and 40 to 70, each 100 ms by default.
    step->setStartValue(lastTarget);
    step->setEndValue(value);
    step->setDuration(value == 0 ? kDropToZeroMs : int(duration));
    queue->AddAnimation(step);
    lastTarget = value;
}

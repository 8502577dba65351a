#pragma once

#include "brisktaputils_global.h"

#include <QProgressBar>

class UtilsSequentialAnimation;

// A progress bar whose value steps are animated and played one after another. Its property
// "progressbar-type" is "infinite" while the range is 0..0 (no percentage applies), else
// "regular".
class BRISKTAP_UTILS_EXPORT UtilsProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit UtilsProgressBar(QWidget *parent = nullptr);
    ~UtilsProgressBar() override;

    void setAnimationDuration(unsigned int milliseconds);
    void setRange(int minimum, int maximum);
    // Queues a step from the last requested value; a step to 0 takes 1 ms.
    void setValue(int value);

private:
    UtilsSequentialAnimation *queue;
    int lastTarget = 0;
    unsigned int duration = 100;
};

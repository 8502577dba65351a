#pragma once

#include "brisktaputils_global.h"

#include <QPointer>
#include <QStackedWidget>

// A page stack whose page change can fade the old page out and the new one in.
class BRISKTAP_UTILS_EXPORT UtilsStackedWidget : public QStackedWidget
{
    Q_OBJECT

public:
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 90;
    static constexpr double kLowOpacity = 0.3;
    static constexpr double kHighOpacity = 1.0;

    UtilsStackedWidget(QWidget *parent, bool animated);

    bool isAnimated() const { return animated; }

public slots:
    void setCurrentWidget(QWidget *page);
    void setCurrentIndex(int index);

private slots:
    void slotEndChangeCurrent();

private:
    const bool animated;
    // Pages are deleted later by their owners, possibly while a fade runs.
    QPointer<QWidget> changeTarget;
    bool fadingOut = false;
};

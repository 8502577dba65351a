#pragma once

#include "brisktaputils_global.h"

#include <QFrame>
#include <QPointer>

class QFrame;
class QLabel;

// A semi-transparent layer over its parent with a centred message box; it keeps the parent's
// size as the parent is resized.
class BRISKTAP_UTILS_EXPORT UtilsHidingWidget : public QFrame
{
    Q_OBJECT

public:
    explicit UtilsHidingWidget(QWidget *parent = nullptr);

    void SetInfoText(const QString &text);
    void SetInfoVisible(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followCovered();

    QPointer<QWidget> covered;
    QFrame *frame_2;
    QLabel *label_info;
};

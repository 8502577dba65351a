#pragma once

#include "brisktaputils_global.h"

#include <QFrame>
#include <QPoint>

class QLabel;
class QToolButton;

// The title bar a frameless dialog window draws itself: title, maximise and close buttons, and
// dragging the window by the mouse.
class BRISKTAP_UTILS_EXPORT UtilsDialogTitlebar : public QFrame
{
    Q_OBJECT

public:
    explicit UtilsDialogTitlebar(QWidget *window);
    ~UtilsDialogTitlebar() override;

    void setTitle(const QString &title);
    void setMovable(bool movable);
    bool getMovable() const { return movable; }
    QToolButton *getMaximizeButton() const { return maximizeButton; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *window;
    QLabel *titleLabel;
    QToolButton *maximizeButton;
    QToolButton *closeButton;
    bool movable = true;
    bool pressed = false;
    QPoint pressPosition;
};

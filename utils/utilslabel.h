#pragma once

#include "brisktaputils_global.h"

#include <QLabel>

// A label that reports mouse presses and the mouse entering and leaving it.
class BRISKTAP_UTILS_EXPORT UtilsLabel : public QLabel
{
    Q_OBJECT

public:
    explicit UtilsLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void signalClicked();
    void signalEnter();
    void signalLeave();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

#pragma once

#include "brisktaputils_global.h"

#include <QTabWidget>

// A tab widget whose tab bar spans its whole width. While its tab bar is hidden the tab widget
// is no Tab stop: the keyboard focus it takes goes to its bar, which the user cannot see, and
// Tab from there would find the tab widget again.
class BRISKTAP_UTILS_EXPORT UtilsTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit UtilsTabWidget(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The focus policy the tab widget has while its bar is shown.
    Qt::FocusPolicy shownBarPolicy = Qt::NoFocus;
    bool barHidden = false;
};

#pragma once

#include <QListWidget>

// The child-button list of a sidebar item: it never takes focus and never scrolls.
class UtilsSidebarListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit UtilsSidebarListWidget(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

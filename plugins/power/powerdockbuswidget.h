#pragma once

#include <QWidget>

class PowerDockbusControlWidget;
class QListWidget;
class QListWidgetItem;

// One collapsible dockBUS socket section: the socket's control as the only item of a list whose
// height is animated open and closed. It starts closed.
class PowerDockbusWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAnimationMs = 200;

    explicit PowerDockbusWidget(QWidget *parent = nullptr);
    ~PowerDockbusWidget() override;

    PowerDockbusControlWidget *getControlWidget() const { return controlWidget; }
    QListWidget *listWidget() const { return listWidget_dockbusWidget; }
    // The socket's title over its control, which a screen reader reads as the list's row.
    void setTitle(const QString &title);
    void setExpanded(bool expand);
    // The list's height when open: the whole socket control.
    int expandedHeight() const;
    // Never narrower than the socket control needs for its captions and values: a narrower
    // section would cut them (the list around it scrolls instead).
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QListWidget *listWidget_dockbusWidget;
    QListWidgetItem *listItem;
    PowerDockbusControlWidget *controlWidget;
};

#pragma once

#include "tpowernotificationcodes.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class PowerNotificationData;
class QAction;
class QMenu;
class QScrollBar;
class QTableView;
class QToolButton;

// The "Notifications" page: every power notification but code 0 as one row, CLEAR, COPY ALL
// and a context menu that copies one row, as a text table. The table follows the newest row
// while the user stays at the bottom.
class PowerNotificationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PowerNotificationWidget(QWidget *parent = nullptr);
    ~PowerNotificationWidget() override;

    PowerNotificationData *model() const { return notificationData; }
    QTableView *table() const { return tableView_logs; }
    QAction *copyAction() const { return actionCopy; }
    // The text one row is copied as, and the header every copied text starts with.
    QString getRowText(int row) const;
    static QString copyHeader();

signals:
    void signalNumberOfNotificationsChanged(int count);

public slots:
    void slotNotificationListener(TPowerNotificationCodes notificationCode,
                                  QString notificationMessage);

private slots:
    void slotShowContextMenu(QPoint pos);
    void slotCopySelectedToClipboard();
    void slotMoveScrollBarToBottom(int min, int max);
    void on_toolButton_clear_clicked();
    void on_toolButton_copyAll_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void adjustColumnWidths();

    PowerNotificationData *notificationData;
    QTableView *tableView_logs;
    QToolButton *toolButton_clear;
    QToolButton *toolButton_copyAll;
    QScrollBar *verticalScrollBar;
    QAction *actionCopy;
    QMenu *contextMenu;
    int timeStampWidth = 0;
    int codeWidth = 0;
    // The scroll bar's maximum when last seen; one per page, so that every page follows.
    int lastMaximum = 0;
};

#pragma once

#include "brisktaputils_global.h"
#include "halvanetypes.h"
#include "utilsloggerline.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QVariant>

class QAction;
class QListWidget;
class QScrollBar;
class QVBoxLayout;
class UtilsSequentialAnimation;

// The log view of every window: one row per line, styled by the kind of message, each new row
// revealed from left to right, the reveals played one after another. It keeps a bounded number
// of rows and follows new rows while the user has not scrolled away from the bottom.
class BRISKTAP_UTILS_EXPORT UtilsLogger : public QFrame
{
    Q_OBJECT

public:
    explicit UtilsLogger(QWidget *parent = nullptr, int lineAnimationDuration = 400,
                         int maxNumberOfLines = 1000);
    ~UtilsLogger() override;

    // One row per "\n"-separated part, empty parts kept.
    void addMessage(const QString &text, LOGGER_MESSAGE_TYPE type = LOGGER_DEFAULT);
    // One row for the whole text; the row shows what comes before the first "\n".
    void addSingleLineMessage(const QString &text, LOGGER_MESSAGE_TYPE type = LOGGER_DEFAULT);
    void appendToLastLineMessage(const QString &text);
    void clear();
    // Every row's text, each followed by "\n".
    QString getLoggerData() const;

    int getMaxNumberOfLines() const { return maxNumberOfLines; }
    void setMaxNumberOfLines(int lines);
    void setLineAnimationDuration(int milliseconds);
    bool isAllAnimationsCompleted() const { return allAnimationsCompleted; }
    bool isEmpty() const { return lastRow.isNull(); }
    void setContentsMargins(int left, int top, int right, int bottom);
    // A "background-color…" value also colours the list, every row and every later row.
    bool setProperty(const char *name, const QVariant &value);

    QListWidget *getListWidget() const { return listWidget; }

signals:
    void signalLoggerAnimationsCompleted();

public slots:
    void moveScrollBarToBottom(int min, int max);
    void slotLoggerAnimationsCompleted();
    void slotShowContextMenu(const QPoint &position);
    void slotCopySelected();
    void slotCopyAll();
    void slotClear();
    QList<UtilsLoggerLine *> getChildrenWidgets() const;

public:
    // Home, End, Up and Down on the list are handled here and consumed.
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addRow(const QString &text, LOGGER_MESSAGE_TYPE type);
    void removeOldestRow();
    void completeWhenNothingPending();

    QVBoxLayout *layout;
    QListWidget *listWidget;
    QScrollBar *scrollBar;
    UtilsSequentialAnimation *queue;
    QAction *copySelectedAction;
    QAction *copyAllAction;
    // Invalid until a "background-color" is set.
    QVariant rowBackground;
    bool allAnimationsCompleted = true;
    // A completion for rows without a reveal is on its way (one for a whole burst).
    bool completionPending = false;
    // Whether the frame has handed its focus policy to the list (at its first show).
    bool focusPolicyHanded = false;
    int lineAnimationDuration;
    int maxNumberOfLines;
    int previousScrollMaximum = 0;
    QPointer<UtilsLoggerLine> lastRow;
};

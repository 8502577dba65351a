/*
 * Keeps a list whose items each carry a UtilsLoggerLine, and hands the rows one shared animation
 * queue so that their reveals play in turn. A message goes through addRow, which trims the oldest
 * rows, creates the item and its row, fills the row and sizes the item to the wrapped text.
 * Completion comes from the queue's own signal or, when nothing waits in the queue, from a posted
 * call. A resized viewport has the rows measured again, and a changed scroll range moves the view
 * to the new bottom if it stood at the old one.
 */
#include "utilslogger.h"

#include "utilsloggerline.h"
#include "utilssequentialanimation.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 19;

// The item of a row as wide as the view and at least one line high; a text wider than the view
// takes the lines its wrapping needs.
void fitRow(QListWidget *list, QListWidgetItem *item, UtilsLoggerLine *row)
{
    const int width = list->viewport()->width();
    // The label's font comes from the style sheet: polished first, the wrap is measured in the
    // font the row shows.
    row->ensurePolished();
    int height = kRowHeight;
    if (auto *label = row->findChild<QLabel *>(QStringLiteral("label"))) {
        label->ensurePolished();
        // The margins come off before the wrap is measured and go back on afterwards: with the
        // row's margins of 1, a view 300 wide wraps the text at 298 and adds 2 to the height.
        const QMargins margins = row->contentsMargins();
        height = qMax(height,
                      label->heightForWidth(width - margins.left() - margins.right())
                              + margins.top() + margins.bottom());
    }
    item->setSizeHint(QSize(width, height));
}

void fitRows(QListWidget *list)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (auto *row = qobject_cast<UtilsLoggerLine *>(list->itemWidget(item)))
            fitRow(list, item, row);
    }
}
} // namespace

// The queue is created without a parent, so the destructor has to delete it.
UtilsLogger::UtilsLogger(QWidget *parent, int lineAnimationDuration_, int maxNumberOfLines_)
    : QFrame(parent)
    , queue(new UtilsSequentialAnimation)
    , lineAnimationDuration(lineAnimationDuration_)
    , maxNumberOfLines(maxNumberOfLines_)
{
    setObjectName(QStringLiteral("UtilsLogger"));
    resize(400, 300);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);
    listWidget = new QListWidget(this);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setAccessibleName(tr("Log"));
    listWidget->setFocusPolicy(Qt::StrongFocus);
    // Following new rows is left to moveScrollBarToBottom, which knows whether the user has
    // scrolled away.
    listWidget->setAutoScroll(false);
    // With selection off, the copy action goes by the list's current item instead.
    listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows are one line high unless their text wraps: no grid and no uniform sizes.
    listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget->setResizeMode(QListView::Adjust);
    listWidget->setSelectionRectVisible(false);
    listWidget->setProperty("background-color", QStringLiteral("transparent"));
    layout->addWidget(listWidget);

    connect(queue, &UtilsSequentialAnimation::SignalAllAnimationsFinished, this,
            &UtilsLogger::slotLoggerAnimationsCompleted);
    scrollBar = listWidget->verticalScrollBar();
    // The range changes after the list has laid out its rows, so the new maximum is known only
    // here and not yet in addRow.
    connect(scrollBar, &QScrollBar::rangeChanged, this, &UtilsLogger::moveScrollBarToBottom);

    listWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    copySelectedAction = new QAction(tr("Copy Selected Item"), this);
    copySelectedAction->setShortcut(QKeySequence::Copy);
    // Window scope would make the shortcut ambiguous with two loggers in one window.
    copySelectedAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copySelectedAction, &QAction::triggered, this, &UtilsLogger::slotCopySelected);
    addAction(copySelectedAction);
    copyAllAction = new QAction(tr("Copy All"), this);
    connect(copyAllAction, &QAction::triggered, this, &UtilsLogger::slotCopyAll);

    connect(listWidget, &QWidget::customContextMenuRequested, this,
            &UtilsLogger::slotShowContextMenu);
    listWidget->installEventFilter(this);
    listWidget->viewport()->installEventFilter(this);
}

UtilsLogger::~UtilsLogger()
{
    // No completion while the rows go.
    disconnect(queue, nullptr, this, nullptr);
    // The rows hold the queue through a QPointer, which turns null here, before the rows
    // themselves are destroyed.
    delete queue;
    listWidget->clear();
}

void UtilsLogger::addMessage(const QString &text, LOGGER_MESSAGE_TYPE type)
{
    // "a\n\nb" gives three rows, the middle one empty, and an empty text still gives one empty
    // row.
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (const QString &part : parts)
        addRow(part, type);
}

void UtilsLogger::addSingleLineMessage(const QString &text, LOGGER_MESSAGE_TYPE type)
{
    addRow(text, type);
}

void UtilsLogger::appendToLastLineMessage(const QString &text)
{
    if (!lastRow)
        return;
    // lastRow sits on the list's last item, since addRow appends at the end. The longer text may
    // wrap onto more lines, so that item is measured again afterwards.
    lastRow->appendText(text);
    fitRow(listWidget, listWidget->item(listWidget->count() - 1), lastRow);
}

// With a maximum of 3 and 3 rows shown, one row goes before the new one is added; a maximum of 0
// or less means no limit.
void UtilsLogger::addRow(const QString &text, LOGGER_MESSAGE_TYPE type)
{
    auto *item = new QListWidgetItem;
    // A maximum lowered below the rows shown trims down to it as well.
    while (maxNumberOfLines > 0 && listWidget->count() >= maxNumberOfLines)
        removeOldestRow();
    // The item joins the list before the row is built: the row's constructor hides the item when a
    // reveal is due, and hiding has an effect only on an item that is in a list.
    listWidget->addItem(item);
    auto *row = new UtilsLoggerLine(this, lineAnimationDuration, item);
    if (rowBackground.isValid())
        row->setProperty("background-color", rowBackground);
    allAnimationsCompleted = false;
    // The queue has to be known before setText, which creates the reveal; without a queue the
    // reveal would start at once, alongside those of other rows.
    row->setSequentAnimation(queue);
    row->setType(type);
    row->setText(text);
    fitRow(listWidget, item, row);
    listWidget->setItemWidget(item, row);
    lastRow = row;
    completeWhenNothingPending();
}

void UtilsLogger::removeOldestRow()
{
    QListWidgetItem *oldest = listWidget->item(0);
    // Fetched before the widget is detached, because the item no longer leads to it afterwards.
    QWidget *row = listWidget->itemWidget(oldest);
    listWidget->removeItemWidget(oldest);
    // At once, so that its waiting reveal leaves the queue now and its text leaves the log.
    delete row;
    // takeItem gives up the list's ownership, so the item is deleted here.
    delete listWidget->takeItem(0);
}

void UtilsLogger::completeWhenNothingPending()
{
    // Rows shown without a reveal (duration 0) queue nothing, so the queue would never report.
    if (completionPending || queue->NumberOfWaitingAnimations() != 0)
        return;
    // Posted rather than called directly, so a caller that adds many rows in one go gets a single
    // completion, once control is back in the event loop.
    completionPending = true;
    QMetaObject::invokeMethod(
            this,
            [this] {
                // The state is checked again on arrival: a row added in the meantime may have
                // queued a reveal, and then the queue's own signal reports the end.
                completionPending = false;
                if (!allAnimationsCompleted && queue->NumberOfWaitingAnimations() == 0)
                    slotLoggerAnimationsCompleted();
            },
            Qt::QueuedConnection);
}

void UtilsLogger::clear()
{
    listWidget->clear();
    // Set to null by hand rather than left to the QPointer: the list may destroy its row widgets
    // later, and until then appendToLastLineMessage would look for an item that is gone.
    lastRow = nullptr;
    queue->DestroyAllAnimations();
}

void UtilsLogger::slotClear()
{
    clear();
}

QList<UtilsLoggerLine *> UtilsLogger::getChildrenWidgets() const
{
    QList<UtilsLoggerLine *> rows;
    for (int i = 0; i < listWidget->count(); ++i) {
        if (auto *row
            = qobject_cast<UtilsLoggerLine *>(listWidget->itemWidget(listWidget->item(i))))
            rows << row;
    }
    return rows;
}

QString UtilsLogger::getLoggerData() const
{
    QString data;
    for (const UtilsLoggerLine *row : getChildrenWidgets())
        data += row->getText() + QLatin1Char('\n');
    return data;
}

void UtilsLogger::setMaxNumberOfLines(int lines)
{
    // Rows already shown stay until the next addRow, which trims down to the new maximum.
    maxNumberOfLines = lines;
}

void UtilsLogger::setLineAnimationDuration(int milliseconds)
{
    // Applies to rows added from now on; a row keeps the duration it was built with.
    lineAnimationDuration = milliseconds;
}

void UtilsLogger::setContentsMargins(int left, int top, int right, int bottom)
{
    // The margins go to the layout around the list, replacing the 6 pixels set in the constructor.
    layout->setContentsMargins(left, top, right, bottom);
}

bool UtilsLogger::setProperty(const char *name, const QVariant &value)
{
    // Only the first 16 characters, the length of "background-color", are compared, so a longer
    // name that begins with it is spread to the rows too.
    if (qstrncmp(name, "background-color", 16) != 0)
        return QFrame::setProperty(name, value);
    // Remembered for rows that do not exist yet; addRow passes it on to them.
    rowBackground = value;
    listWidget->setProperty(name, value);
    for (UtilsLoggerLine *row : getChildrenWidgets())
        row->setProperty(name, value);
    QFrame::setProperty(name, value);
    return true;
}

// The value is compared with the maximum of the previous call. If that was 100 and the range grows
// to 120, a bar at 100 moves on to 120, while a bar at 60 stays where the user left it.
void UtilsLogger::moveScrollBarToBottom(int, int max)
{
    if (scrollBar->value() == previousScrollMaximum)
        scrollBar->setValue(max);
    previousScrollMaximum = max;
}

void UtilsLogger::slotLoggerAnimationsCompleted()
{
    emit signalLoggerAnimationsCompleted();
    allAnimationsCompleted = true;
}

void UtilsLogger::slotShowContextMenu(const QPoint &position)
{
    // The actions belong to the logger and are only lent to this menu, so they outlive it.
    QMenu menu(tr("Context menu"), this);
    menu.addAction(copySelectedAction);
    menu.addAction(copyAllAction);
    menu.exec(listWidget->mapToGlobal(position));
}

void UtilsLogger::slotCopySelected()
{
    // Clicks and the keys handled in eventFilter set the current item; in an empty list there is
    // none and nothing is copied.
    QListWidgetItem *current = listWidget->currentItem();
    if (!current)
        return;
    if (auto *row = qobject_cast<UtilsLoggerLine *>(listWidget->itemWidget(current)))
        QApplication::clipboard()->setText(row->getText());
}

void UtilsLogger::slotCopyAll()
{
    QApplication::clipboard()->setText(getLoggerData());
}

bool UtilsLogger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == listWidget->viewport() && event->type() == QEvent::Resize) {
        // A new width changes where texts wrap, so the heights are measured again. The event is
        // passed on, as the list needs it too.
        fitRows(listWidget);
        return QFrame::eventFilter(watched, event);
    }
    if (watched != listWidget || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const int rows = listWidget->count();
    // This is -1 while no row is current. Up then does nothing, and Down goes to row 0, or nowhere
    // in an empty list, where rows - 1 is -1 as well.
    const int current = listWidget->currentRow();
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Home:
        scrollBar->setValue(0);
        listWidget->setCurrentRow(0);
        return true;
    case Qt::Key_End:
        scrollBar->setValue(scrollBar->maximum());
        listWidget->setCurrentRow(rows - 1);
        return true;
    case Qt::Key_Up:
        if (current > 0)
            listWidget->setCurrentRow(current - 1);
        return true;
    case Qt::Key_Down:
        if (current < rows - 1)
            listWidget->setCurrentRow(current + 1);
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
}

void UtilsLogger::showEvent(QShowEvent *event)
{
    // The lines take the keys the logger was given: the frame around them hands its policy to
    // them and is no Tab stop of its own, where nothing would show the focus.
    if (!focusPolicyHanded || focusPolicy() != Qt::NoFocus) {
        // The first show replaces the list's StrongFocus from the constructor, even with NoFocus.
        // Later shows leave the list alone unless the frame has been given a new policy since.
        listWidget->setFocusPolicy(focusPolicy());
        setFocusPolicy(Qt::NoFocus);
        focusPolicyHanded = true;
    }
    QFrame::showEvent(event);
}

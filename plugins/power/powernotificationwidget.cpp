/*
 * Shows the notification log as a table and copies it to the clipboard as text. Notifications
 * enter through slotNotificationListener(), which stores them in the model and announces the new
 * row count; the longer table changes the scroll range, and that decides whether the view follows.
 * Both copy actions join copyHeader() with lines from getRowText(), so header and rows must keep
 * the same column widths. The page deletes the model itself, while Qt's parent-child tree takes
 * care of the widgets.
 */
#include "powernotificationwidget.h"

#include "powerfocuscontroldelegate.h"
#include "powernotificationdata.h"
#include "utilsmisc.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton *button(const QString &name, const QString &text, const QString &toolTip,
                    QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(toolTip);
    b->setMinimumWidth(150);
    // Set before the button is first shown, because a style sheet rule that selects on a dynamic
    // property is not applied again by itself when the property changes later.
    b->setProperty("height-size", QStringLiteral("level3"));
    return b;
}
} // namespace

PowerNotificationWidget::PowerNotificationWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    setObjectName(QStringLiteral("Notifications"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto *frame_main = new QFrame(this);
    frame_main->setObjectName(QStringLiteral("frame_main"));
    frame_main->setProperty("background-color", QStringLiteral("gray_level1"));
    frame_main->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    frame_main->setMinimumHeight(50);
    verticalLayout->addWidget(frame_main);
    auto *verticalLayout_2 = new QVBoxLayout(frame_main);
    verticalLayout_2->setSpacing(20);
    verticalLayout_2->setContentsMargins(20, 20, 7, 20);
    auto *frame_logs = new QFrame(frame_main);
    frame_logs->setObjectName(QStringLiteral("frame_logs"));
    verticalLayout_2->addWidget(frame_logs);
    auto *horizontalLayout_2 = new QHBoxLayout(frame_logs);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    tableView_logs = new QTableView(frame_logs);
    tableView_logs->setObjectName(QStringLiteral("tableView_logs"));
    tableView_logs->setAccessibleName(QStringLiteral("Notifications"));
    tableView_logs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tableView_logs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_logs->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    tableView_logs->setDropIndicatorShown(false);
    tableView_logs->setDragDropOverwriteMode(false);
    tableView_logs->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_logs->setWordWrap(true);
    tableView_logs->setCornerButtonEnabled(false);
    tableView_logs->horizontalHeader()->setCascadingSectionResizes(true);
    tableView_logs->horizontalHeader()->setStretchLastSection(false);
    tableView_logs->verticalHeader()->setCascadingSectionResizes(true);
    horizontalLayout_2->addSpacing(10);
    horizontalLayout_2->addWidget(tableView_logs);
    horizontalLayout_2->addSpacing(10);
    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setSpacing(10);
    toolButton_clear = button(QStringLiteral("toolButton_clear"), QStringLiteral("CLEAR"),
                              QStringLiteral("Clear log"), frame_main);
    toolButton_copyAll = button(QStringLiteral("toolButton_copyAll"), QStringLiteral("COPY ALL"),
                                QStringLiteral("Copy log to clipboard"), frame_main);
    horizontalLayout->addStretch();
    horizontalLayout->addWidget(toolButton_clear);
    horizontalLayout->addWidget(toolButton_copyAll);
    horizontalLayout->addStretch();
    verticalLayout_2->addLayout(horizontalLayout);
    setTabOrder(tableView_logs, toolButton_clear);
    setTabOrder(toolButton_clear, toolButton_copyAll);
    // The slot names also fit Qt's connect-by-name pattern. Calling
    // QMetaObject::connectSlotsByName() on this page in addition would run these two slots twice
    // per click.
    connect(toolButton_clear, &QToolButton::clicked, this,
            &PowerNotificationWidget::on_toolButton_clear_clicked);
    connect(toolButton_copyAll, &QToolButton::clicked, this,
            &PowerNotificationWidget::on_toolButton_copyAll_clicked);

    // The model gets no parent, so the destructor has to delete it. It must exist before the
    // widths below are measured.
    notificationData = new PowerNotificationData(font());
    tableView_logs->setModel(notificationData);
    tableView_logs->resizeColumnsToContents();
    tableView_logs->horizontalHeader()->setSectionsClickable(false);
    // Fixed sections cannot be dragged by the user; the widths come from adjustColumnWidths()
    // alone once the page is shown.
    tableView_logs->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_logs->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_logs->verticalHeader()->setFixedWidth(notificationData->getIndexColumnWidth());
    // Whole rows, one at a time: slotCopySelectedToClipboard() relies on this when it takes the
    // row of the first selected index.
    tableView_logs->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_logs->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_logs->setItemDelegate(new PowerFocusControlDelegate(tableView_logs));
    verticalScrollBar = tableView_logs->verticalScrollBar();
    UtilsMisc misc;
    misc.SetProperty(verticalScrollBar, "scrollbar-type", QStringLiteral("widget-list"));
    misc.SetProperty(tableView_logs->horizontalScrollBar(), "scrollbar-type",
                     QStringLiteral("widget-list"));
    // Starting widths in the page's own font; showing or resizing the page measures them again in
    // the table's font.
    timeStampWidth = notificationData->getTimeStampColumnWidth();
    codeWidth = notificationData->getCodeColumnWidth();
    tableView_logs->setColumnWidth(0, timeStampWidth);
    tableView_logs->setColumnWidth(1, codeWidth);
    // The range changes after the view has taken in new rows, so this is the moment at which the
    // new bottom is known.
    connect(verticalScrollBar, &QScrollBar::rangeChanged, this,
            &PowerNotificationWidget::slotMoveScrollBarToBottom);

    actionCopy = new QAction(QStringLiteral("Copy to clipboard"), this);
    contextMenu = new QMenu(QStringLiteral("Context menu"), this);
    contextMenu->addAction(actionCopy);
    // The table emits customContextMenuRequested only under this policy.
    tableView_logs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_logs, &QWidget::customContextMenuRequested, this,
            &PowerNotificationWidget::slotShowContextMenu);
    connect(actionCopy, &QAction::triggered, this,
            &PowerNotificationWidget::slotCopySelectedToClipboard);
    tableView_logs->setStyleSheet(QStringLiteral("background-color: rgba( 0, 0, 0, 0);"));
    // The menu takes a copy of the application's style sheet as it is now; a sheet set later does
    // not change this copy.
    if (qApp)
        contextMenu->setStyleSheet(qApp->styleSheet());
}

PowerNotificationWidget::~PowerNotificationWidget()
{
    // The table is a child and outlives this destructor body, so it must let go of the model
    // before the model is deleted.
    tableView_logs->setModel(nullptr);
    delete notificationData;
}

void PowerNotificationWidget::slotNotificationListener(TPowerNotificationCodes notificationCode,
                                                       QString notificationMessage)
{
    // Code 0 says that nothing is wrong: it is no event of the log.
    if (notificationCode == POWER_NOTIFICATION_NONE)
        return;
    notificationData->addNotification(int(notificationCode), notificationMessage);
    // Listeners get the total number of rows, not the number added.
    emit signalNumberOfNotificationsChanged(notificationData->rowCount());
}

void PowerNotificationWidget::on_toolButton_clear_clicked()
{
    // The selection goes first, while its row still exists, so that no selected index is left
    // pointing at a removed row.
    tableView_logs->clearSelection();
    notificationData->clear();
    emit signalNumberOfNotificationsChanged(notificationData->rowCount());
}

QString PowerNotificationWidget::copyHeader()
{
    return QStringLiteral("|  Index  |   Time Stamp    |  Code  |    Message    |\n"
                          "|---------|-----------------|--------|---------------|");
}

// Builds one line of the text table. Number and padding together take eight characters, which with
// the leading blank fill the nine of the Index column: "1." is followed by six blanks and the bar,
// "10." by five.
QString PowerNotificationWidget::getRowText(int row) const
{
    const QString number = QString::number(row + 1) + QLatin1Char('.');
    // The first two characters of the number are already allowed for, so each further one removes
    // a blank. With seven digits and the dot, mid(6) leaves just the bar; a longer number would
    // lose the bar too.
    const QString padding = QStringLiteral("      |").mid(qMax(0, int(number.size()) - 2));
    return QStringLiteral("| ") + number + padding + QLatin1Char(' ')
            + notificationData->getItem(row, 0) + QStringLiteral(" | ")
            + notificationData->getItem(row, 1) + QStringLiteral(" | ")
            + notificationData->getItem(row, 2);
}

void PowerNotificationWidget::on_toolButton_copyAll_clicked()
{
    // An empty log copies as the header alone. Line breaks go in front of the rows, so the text
    // does not end with one.
    QString text = copyHeader();
    for (int row = 0; row < notificationData->rowCount(); ++row)
        text += QLatin1Char('\n') + getRowText(row);
    QGuiApplication::clipboard()->setText(text);
}

void PowerNotificationWidget::slotCopySelectedToClipboard()
{
    // The selected row yields one index per column, all with the same row. The selection model is
    // null while the table has no model.
    const QModelIndexList selected = tableView_logs->selectionModel()
            ? tableView_logs->selectionModel()->selectedIndexes()
            : QModelIndexList();
    // Nothing selected (an empty or cleared log): the clipboard keeps what it holds.
    if (selected.isEmpty() || selected.first().row() >= notificationData->rowCount())
        return;
    QGuiApplication::clipboard()->setText(copyHeader() + QLatin1Char('\n')
                                          + getRowText(selected.first().row()));
}

void PowerNotificationWidget::slotShowContextMenu(QPoint pos)
{
    // A scroll area reports the position in its viewport's coordinates, hence the mapping from
    // there. popup() returns at once; the copying happens when actionCopy is triggered.
    contextMenu->popup(tableView_logs->viewport()->mapToGlobal(pos));
}

// Follows the newest row only if the bar stood at its old maximum. With an old maximum of 10 and a
// new one of 11, a value of 10 moves to 11, while a value of 4 stays where the user left it.
void PowerNotificationWidget::slotMoveScrollBarToBottom(int min, int max)
{
    Q_UNUSED(min)
    if (verticalScrollBar->value() == lastMaximum)
        verticalScrollBar->setValue(max);
    // Remembered even when the view did not follow, so that the next change is compared with the
    // present bottom. After CLEAR the maximum and the value both fall to 0, and following starts
    // again.
    lastMaximum = max;
}

void PowerNotificationWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    adjustColumnWidths();
}

void PowerNotificationWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Needed besides resizeEvent() because the scroll bar counts as visible only once the page is
    // shown, and its width enters the sum.
    adjustColumnWidths();
}

void PowerNotificationWidget::adjustColumnWidths()
{
    // The style sheet may give the table another font than the page had when it was built: the
    // fixed columns are measured in the font the table draws with.
    const QFontMetrics metrics = tableView_logs->fontMetrics();
    timeStampWidth
            = metrics.size(Qt::TextSingleLine, notificationData->getTimeStamp()).width() + 20;
    codeWidth = metrics.size(Qt::TextSingleLine, QStringLiteral("0x8000")).width() + 20;
    tableView_logs->setColumnWidth(0, timeStampWidth);
    tableView_logs->setColumnWidth(1, codeWidth);
    // The message column gets what the other columns leave. The index width comes from the model's
    // font, the same measure that fixed the vertical header in the constructor, so the two agree.
    int width = tableView_logs->width() - timeStampWidth - codeWidth
            - notificationData->getIndexColumnWidth();
    // For example 800 - 140 - 70 - 60 leaves 530, and a bar 12 wide brings that to 516.
    if (verticalScrollBar->isVisible())
        width -= verticalScrollBar->width() + 2;
    // A table narrower than its fixed columns would give a negative width; 0 hides the message
    // column instead.
    tableView_logs->setColumnWidth(2, qMax(width, 0));
}

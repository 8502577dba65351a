#include "targetbrowsewidget.h"

#include "flashsizevalidator.h"
#include "focuscontroldelegate.h"
#include "suiteformparts.h"
#include "targetbrowsesortfiltermodel.h"
#include "targetbrowsetablemodel.h"
#include "targetnamevalidator.h"
#include "themedicon.h"
#include "utilsmisc.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
QFrame *verticalLine(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::VLine);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setMaximumSize(1, 19);
    frame->setProperty("frame-type", "line-vertical");
    frame->setProperty("frame-border-color", "gray_level4");
    return frame;
}

QLabel *title(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(85);
    label->setProperty("title", true);
    return label;
}

QLineEdit *limitField(QWidget *parent, const char *name, const QString &tip)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setToolTip(tip);
    return field;
}

// The lower and upper limit fields beside `label`, named after it and their limit.
void nameLimits(const QLabel *label, QLineEdit *lower, QLineEdit *upper)
{
    const QString title = label->text().chopped(1); // without the colon
    lower->setAccessibleName(title + QStringLiteral(", ") + lower->toolTip().toLower());
    upper->setAccessibleName(title + QStringLiteral(", ") + upper->toolTip().toLower());
}

QToolButton *iconButton(QWidget *parent, const char *name, const QString &tip,
                        const QString &image)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setMaximumSize(70, 21);
    // Without a text the button would shrink below its image.
    button->setMinimumSize(24, 21);
    button->setProperty("font-size", "level2");
    // Transparent through the theme's own rule, which also outlines the button's focus (a
    // border set here would outweigh it).
    button->setProperty("type", "transparent");
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; }"));
    ThemedIcon::apply(button, QStringLiteral(":/images/%1_light.svg").arg(image),
                      QStringLiteral(":/images/%1_blue.svg").arg(image));
    return button;
}

QToolButton *textButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setMinimumWidth(115);
    button->setProperty("height-size", "level3");
    return button;
}

// A size field's number; empty or unreadable text counts as `otherwise`.
uint limit(const QLineEdit *field, uint otherwise)
{
    bool ok = false;
    const uint value = field->text().toUInt(&ok, 10);
    return ok ? value : otherwise;
}
} // namespace

TargetBrowseWidget::TargetBrowseWidget(QWidget *parent, TargetBrowseTableModel *model_)
    : QWidget(parent)
    , model(model_)
    , proxy(new TargetBrowseSortFilterModel)
{
    buildForm();
    proxy->setSourceModel(model);
    tableView_targetBrowse->setModel(proxy);

    tableView_targetBrowse->setSortingEnabled(true);
    QHeaderView *horizontal = tableView_targetBrowse->horizontalHeader();
    horizontal->setSectionsClickable(true);
    // Every row is measured: the list grows when the vendor filter widens, and a name out of
    // sight is as long as any.
    horizontal->setResizeContentsPrecision(-1);
    horizontal->setDefaultAlignment(Qt::AlignCenter);
    horizontal->resizeSections(QHeaderView::ResizeToContents);
    horizontal->setHighlightSections(false);
    // The last column takes the width the others leave: no blank strip beside it.
    horizontal->setStretchLastSection(true);
    QHeaderView *vertical = tableView_targetBrowse->verticalHeader();
    vertical->setSectionResizeMode(QHeaderView::Fixed);
    vertical->setDefaultAlignment(Qt::AlignCenter);
    slotUpdateView();
    tableView_targetBrowse->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_targetBrowse->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the next control; the arrow keys move in it. Moving from cell to
    // cell, Tab would choose the next MCU at the end of each row.
    tableView_targetBrowse->setTabKeyNavigation(false);
    tableView_targetBrowse->setItemDelegate(new FocusControlDelegate(tableView_targetBrowse));

    UtilsMisc().SetProperty(tableView_targetBrowse->verticalScrollBar(), "scrollbar-type",
                            "widget-list");
    lineEdit_mcuName->setValidator(new TargetNameValidator(lineEdit_mcuName, model));

    for (QLineEdit *field : {lineEdit_minRamSize, lineEdit_maxRamSize, lineEdit_minFlashSize,
                             lineEdit_maxFlashSize, lineEdit_mcuName})
        connect(field, &QLineEdit::returnPressed, this, &TargetBrowseWidget::slotSearchTarget);
    connect(toolButton_search, &QToolButton::clicked, this, &TargetBrowseWidget::slotSearchTarget);
    connect(toolButton_ok, &QToolButton::clicked, this,
            &TargetBrowseWidget::slotChangeMcuAndCloseWidget);

    frame_filter->setMaximumHeight(1);
    showFilterFields(false);

    // Filling the empty box makes "All" current, and the selected vendor then becomes the shown
    // one: each change sets the model's vendor filter and the size limits.
    comboBox_vendor->addItems(model->getVendors());
    comboBox_vendor->setCurrentText(model->getSelectedVendor());

    const QModelIndex current = proxy->mapFromSource(model->index(model->getSelectedTargetRow(), 0));
    if (current.isValid())
        tableView_targetBrowse->selectRow(current.row());

    // The chosen MCU is the selected row. A table that gets the focus without a current row
    // makes its first row current, and a filter that takes the chosen row away leaves another
    // one current: Enter would then apply a row the user never chose. The current row follows
    // the choice, so that Tab keeps it and the arrow keys start from it (or from the top).
    for (const char *change : {SIGNAL(modelReset()), SIGNAL(layoutChanged()),
                               SIGNAL(rowsRemoved(QModelIndex, int, int)),
                               SIGNAL(rowsInserted(QModelIndex, int, int))})
        connect(proxy, change, this, SLOT(slotKeepCurrentOnTheChoice()));
    connect(tableView_targetBrowse->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TargetBrowseWidget::slotKeepCurrentOnTheChoice);
    slotKeepCurrentOnTheChoice();
}

QModelIndex TargetBrowseWidget::chosenRow() const
{
    const QModelIndexList rows = tableView_targetBrowse->selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

void TargetBrowseWidget::slotKeepCurrentOnTheChoice()
{
    QItemSelectionModel *selection = tableView_targetBrowse->selectionModel();
    const QModelIndex chosen = chosenRow();
    if (!chosen.isValid()) {
        // Through the view, so that it takes no row of its own when it gets the focus.
        tableView_targetBrowse->setCurrentIndex(QModelIndex());
    } else if (selection->currentIndex().row() != chosen.row()) {
        const int column = qMax(0, selection->currentIndex().column());
        selection->setCurrentIndex(chosen.siblingAtColumn(column), QItemSelectionModel::NoUpdate);
    }
}

TargetBrowseWidget::~TargetBrowseWidget()
{
    tableView_targetBrowse->setModel(nullptr);
    delete proxy;
}

void TargetBrowseWidget::buildForm()
{
    setObjectName(QStringLiteral("TargetBrowseWidget"));
    setWindowTitle(QStringLiteral("Target Browse"));
    setMinimumHeight(400);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setProperty("border-radius", false);
    outer->addWidget(centralWidget);
    auto *centralLayout = new QVBoxLayout(centralWidget);
    centralLayout->setContentsMargins(0, 0, 0, 0);

    auto *frame_main = new QFrame(centralWidget);
    frame_main->setObjectName(QStringLiteral("frame_main"));
    frame_main->setFrameShape(QFrame::StyledPanel);
    frame_main->setFrameShadow(QFrame::Raised);
    centralLayout->addWidget(frame_main);
    auto *mainLayout = new QVBoxLayout(frame_main);

    // Vendor and name.
    auto *frame_search = new QFrame(frame_main);
    frame_search->setObjectName(QStringLiteral("frame_search"));
    auto *searchLayout = new QHBoxLayout(frame_search);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    auto *widget = new QWidget(frame_search);
    widget->setObjectName(QStringLiteral("widget"));
    auto *vendorLayout = new QHBoxLayout(widget);
    vendorLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *vendorLabel = title(widget, "label_vendor", QStringLiteral("Vendor:"));
    vendorLayout->addWidget(vendorLabel);
    comboBox_vendor = new QComboBox(widget);
    UtilsMisc::LabelControl(vendorLabel, comboBox_vendor);
    comboBox_vendor->setObjectName(QStringLiteral("comboBox_vendor"));
    comboBox_vendor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    vendorLayout->addWidget(comboBox_vendor);
    auto *widget_2 = new QWidget(frame_search);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    auto *nameLayout = new QHBoxLayout(widget_2);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *nameLabel = title(widget_2, "label_titleMcuName", QStringLiteral("MCU Name:"));
    nameLayout->addWidget(nameLabel);
    lineEdit_mcuName = limitField(widget_2, "lineEdit_mcuName", QStringLiteral("Search mcu by name"));
    UtilsMisc::LabelControl(nameLabel, lineEdit_mcuName);
    nameLayout->addWidget(lineEdit_mcuName);
    toolButton_showFilter = new QToolButton(widget_2);
    toolButton_showFilter->setObjectName(QStringLiteral("toolButton_showFilter"));
    toolButton_showFilter->setCheckable(true);
    toolButton_showFilter->setToolTip(QStringLiteral("Show Filters"));
    // Its state says whether the filters are shown.
    toolButton_showFilter->setAccessibleName(QStringLiteral("Show Filters"));
    toolButton_showFilter->setFixedWidth(60);
    toolButton_showFilter->setMaximumHeight(21);
    toolButton_showFilter->setProperty("type", "transparent");
    // Down while the filters are hidden, up while they are shown.
    const auto showArrow = [button = toolButton_showFilter](bool shown) {
        const QString arrow = shown ? QStringLiteral("arrow_up") : QStringLiteral("arrow_down");
        ThemedIcon::apply(button, QStringLiteral(":/images/%1_light.svg").arg(arrow),
                          QStringLiteral(":/images/%1_blue.svg").arg(arrow));
    };
    showArrow(false);
    connect(toolButton_showFilter, &QToolButton::toggled, toolButton_showFilter, showArrow);
    nameLayout->addWidget(toolButton_showFilter);
    searchLayout->addWidget(widget);
    searchLayout->addWidget(widget_2);
    mainLayout->addWidget(frame_search);

    // The collapsible size limits.
    frame_filter = new QFrame(frame_main);
    frame_filter->setObjectName(QStringLiteral("frame_filter"));
    frame_filter->setFrameShape(QFrame::NoFrame);
    frame_filter->setStyleSheet(QStringLiteral("QFrame#frame_filter\n{\n    border: 0px;\n}"));
    auto *filterLayout = new QHBoxLayout(frame_filter);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *flashLabel
            = title(frame_filter, "label_titleFlashSize", QStringLiteral("Flash Size (kB):"));
    filterLayout->addWidget(flashLabel);
    lineEdit_minFlashSize = limitField(frame_filter, "lineEdit_minFlashSize", QStringLiteral("Lower limit"));
    lineEdit_maxFlashSize = limitField(frame_filter, "lineEdit_maxFlashSize", QStringLiteral("Upper limit"));
    nameLimits(flashLabel, lineEdit_minFlashSize, lineEdit_maxFlashSize);
    filterLayout->addWidget(lineEdit_minFlashSize);
    filterLayout->addWidget(lineEdit_maxFlashSize);
    QLabel *ramLabel = title(frame_filter, "label_titleRamSize", QStringLiteral("RAM Size (kB):"));
    filterLayout->addWidget(ramLabel);
    lineEdit_minRamSize = limitField(frame_filter, "lineEdit_minRamSize", QStringLiteral("Lower limit"));
    lineEdit_maxRamSize = limitField(frame_filter, "lineEdit_maxRamSize", QStringLiteral("Upper limit"));
    nameLimits(ramLabel, lineEdit_minRamSize, lineEdit_maxRamSize);
    filterLayout->addWidget(lineEdit_minRamSize);
    filterLayout->addWidget(lineEdit_maxRamSize);
    auto *widget_5 = new QWidget(frame_filter);
    widget_5->setObjectName(QStringLiteral("widget_5"));
    widget_5->setFixedWidth(60);
    auto *buttonsLayout = new QHBoxLayout(widget_5);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    toolButton_search = iconButton(widget_5, "toolButton_search", QStringLiteral("Apply filter"),
                                   QStringLiteral("search"));
    toolButton_clear = iconButton(widget_5, "toolButton_clear", QStringLiteral("Clear filter"),
                                  QStringLiteral("circle_remove"));
    buttonsLayout->addWidget(toolButton_search);
    buttonsLayout->addWidget(verticalLine(widget_5, "line_4"));
    buttonsLayout->addWidget(toolButton_clear);
    filterLayout->addWidget(widget_5);
    mainLayout->addWidget(frame_filter);
    mainLayout->addWidget(SuiteFormParts::delimiterLine(frame_main, "line"));

    auto *frame_table = new QFrame(frame_main);
    frame_table->setObjectName(QStringLiteral("frame_table"));
    frame_table->setFrameShape(QFrame::StyledPanel);
    frame_table->setFrameShadow(QFrame::Raised);
    auto *tableLayout = new QVBoxLayout(frame_table);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableView_targetBrowse = new QTableView(frame_table);
    tableView_targetBrowse->setObjectName(QStringLiteral("tableView_targetBrowse"));
    tableView_targetBrowse->setAccessibleName(QStringLiteral("MCU List"));
    tableView_targetBrowse->setStyleSheet(QStringLiteral("background-color: rgba( 0, 0, 0, 0);"));
    tableView_targetBrowse->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tableView_targetBrowse->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sized by its columns (see slotUpdateView) and by the window's height; sized by its
    // contents it would be as tall as the whole list, its buttons below the screen.
    tableView_targetBrowse->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    tableView_targetBrowse->setAutoScroll(true);
    tableView_targetBrowse->setDropIndicatorShown(false);
    tableView_targetBrowse->setAlternatingRowColors(false);
    tableView_targetBrowse->setWordWrap(false);
    tableView_targetBrowse->setCornerButtonEnabled(false);
    tableLayout->addWidget(tableView_targetBrowse);
    mainLayout->addWidget(frame_table, 1);
    mainLayout->addWidget(SuiteFormParts::delimiterLine(frame_main, "line_2"));

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    toolButton_ok = textButton(frame_main, "toolButton_ok", QStringLiteral("OK"));
    toolButton_cancel = textButton(frame_main, "toolButton_cancel", QStringLiteral("CANCEL"));
    buttonRow->addWidget(toolButton_ok);
    buttonRow->addWidget(toolButton_cancel);
    mainLayout->addLayout(buttonRow);

    QMetaObject::connectSlotsByName(this);
}

void TargetBrowseWidget::updateSizeLimits()
{
    // Rounded up: with the upper fields empty, the row with the largest size must stay in
    // every search even when its size has a fraction.
    ramUpperDefault = int(std::ceil(model->getMaxValue(QStringLiteral("Ram Size"))));
    flashUpperDefault = int(std::ceil(model->getMaxValue(QStringLiteral("Flash Size"))));
    ramLowerDefault = 0;
    flashLowerDefault = 0;
    const struct
    {
        QLineEdit *field;
        int top;
        int placeholder;
    } fields[] = {{lineEdit_minRamSize, ramUpperDefault, ramLowerDefault},
                  {lineEdit_maxRamSize, ramUpperDefault, ramUpperDefault},
                  {lineEdit_minFlashSize, flashUpperDefault, flashLowerDefault},
                  {lineEdit_maxFlashSize, flashUpperDefault, flashUpperDefault}};
    for (const auto &entry : fields) {
        const QValidator *previous = entry.field->validator();
        entry.field->setValidator(new FlashSizeValidator(entry.field, 0, entry.top));
        delete previous;
        entry.field->setPlaceholderText(QString::number(entry.placeholder));
    }
}

void TargetBrowseWidget::slotUpdateView()
{
    tableView_targetBrowse->resizeColumnsToContents();
    // The table is as wide as its columns' texts need, never narrower than it already is, so
    // the window keeps its width while the list changes. The width comes from the texts, not
    // from the sections: the stretched last section follows the window, and a table that took
    // its width from it would widen the window without end.
    const QHeaderView *header = tableView_targetBrowse->horizontalHeader();
    int columns = 0;
    for (int column = 0; column < header->count(); ++column)
        columns += qMax(header->sectionSizeHint(column),
                        static_cast<QAbstractItemView *>(tableView_targetBrowse)
                                ->sizeHintForColumn(column));
    const int needed = columns + tableView_targetBrowse->verticalHeader()->sizeHint().width()
            + tableView_targetBrowse->verticalScrollBar()->sizeHint().width()
            + 2 * tableView_targetBrowse->frameWidth();
    tableView_targetBrowse->setMinimumWidth(qMax(tableView_targetBrowse->minimumWidth(), needed));
}

void TargetBrowseWidget::slotSearchTarget()
{
    const uint ramLower = limit(lineEdit_minRamSize, 0);
    const uint flashLower = limit(lineEdit_minFlashSize, 0);
    const uint ramUpper = lineEdit_maxRamSize->text().isEmpty()
            ? uint(ramUpperDefault)
            : limit(lineEdit_maxRamSize, 0);
    const uint flashUpper = lineEdit_maxFlashSize->text().isEmpty()
            ? uint(flashUpperDefault)
            : limit(lineEdit_maxFlashSize, 0);
    model->filterMcuList(lineEdit_mcuName->text(), ramLower, ramUpper, flashLower, flashUpper);
}

void TargetBrowseWidget::slotChangeMcuAndCloseWidget()
{
    const QModelIndex source = proxy->mapToSource(chosenRow());
    if (source.isValid())
        model->setTargetByRow(source.row());
    close();
    emit signalClosed();
}

void TargetBrowseWidget::on_tableView_targetBrowse_doubleClicked(const QModelIndex &index)
{
    Q_UNUSED(index)
    slotChangeMcuAndCloseWidget();
}

void TargetBrowseWidget::on_lineEdit_mcuName_textEdited(const QString &text)
{
    Q_UNUSED(text)
    slotSearchTarget();
}

void TargetBrowseWidget::on_toolButton_clear_clicked()
{
    for (QLineEdit *field : {lineEdit_maxRamSize, lineEdit_maxFlashSize, lineEdit_minRamSize,
                             lineEdit_minFlashSize})
        field->clear();
    slotSearchTarget();
}

void TargetBrowseWidget::showFilterFields(bool shown)
{
    // A collapsed panel is out of sight but not hidden: its fields are hidden too, so that Tab
    // never reaches them there.
    for (QWidget *part : frame_filter->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        part->setVisible(shown);
}

void TargetBrowseWidget::on_toolButton_showFilter_clicked(bool checked)
{
    if (checked)
        showFilterFields(true);
    auto *animation = new QPropertyAnimation(frame_filter, "maximumHeight");
    animation->setDuration(300);
    animation->setStartValue(frame_filter->height());
    // Opened, the panel is as tall as its row of fields needs under the theme's fonts and
    // padding, never less than the usual height: a lower one would draw the fields half under
    // the vendor and name row.
    const int shown = qMax(filterShownHeight, frame_filter->sizeHint().height());
    animation->setEndValue(checked ? shown : filterHiddenHeight);
    // Closed, the fields go once the panel has slid shut (unless it was opened again meanwhile).
    connect(animation, &QAbstractAnimation::finished, this, [this] {
        if (!toolButton_showFilter->isChecked())
            showFilterFields(false);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    toolButton_showFilter->setToolTip(checked ? QStringLiteral("Hide Filters")
                                              : QStringLiteral("Show Filters"));
}

void TargetBrowseWidget::on_comboBox_vendor_currentTextChanged(const QString &vendor)
{
    model->setVendorFilter(vendor);
    updateSizeLimits();
}

void TargetBrowseWidget::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == tableView_targetBrowse)
        slotChangeMcuAndCloseWidget();
    // A closed drop-down leaves Enter to its window: here it opens the vendor list.
    else if (enter && focusWidget() == comboBox_vendor)
        comboBox_vendor->showPopup();
}

void TargetBrowseWidget::showEvent(QShowEvent *event)
{
    slotUpdateView();
    QWidget::showEvent(event);
}

/*
 * Shows two memory images in tabs as hexadecimal tables, with go to address, byte search, a choice
 * of section and cell size, and saving. One number serves as index into the views, as tab index
 * and as memory id. An image comes from the memory model through setMemoryImage(), which gives its
 * table a FlashData or disables the tab and says why. The shown table and its model are kept as a
 * pair; the model pointer is null while that tab has no content, so the handlers test it. Models
 * are dropped before the images are deleted or written to by a procedure.
 */
#include "flashdatawidget.h"

#include "flashdata.h"
#include "flashdatasettingsdialog.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "memorysection.h"
#include "themedicon.h"
#include "utilsbuttongroup.h"
#include "utilsdialog.h"
#include "utilsfade.h"
#include "utilsfiledialog.h"
#include "utilshelpcontextmenu.h"
#include "utilsmisc.h"
#include "utilsoption.h"
#include "utilsoptionlist.h"
#include "utilsscreenfit.h"
#include "utilssourcefile.h"
#include "utilstabwidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

const QString FlashDataWidget::kSaveFailed = QStringLiteral("Saving file failed.");
const QString FlashDataWidget::kReadFailedTab = QStringLiteral("Last read failed");
const QString FlashDataWidget::kNotReadTab = QStringLiteral("MCU not read yet");
// The fallback of nothingToSave(), used when the memory model gives no reason of its own.
const QString FlashDataWidget::kNothingToSave
        = QStringLiteral("Nothing to save: the tab shown holds no image.");
const QString FlashDataWidget::kNoMatch = QStringLiteral("No match for %1 in the image shown.");

namespace {
constexpr int kFadeInMs = 150;
constexpr int kFadeOutMs = 30;
// The room around the table: fitWidth() adds it to the table's width to get the widget's, and
// takes it off the screen's room first.
constexpr int kWidgetExtraWidth = 122;

// Reads `text` as a hexadecimal number, with or without the 0x prefix.
bool readHex(const QString &text, quint64 &value)
{
    QString digits = text.trimmed();
    // The prefix is cut by hand, so "0x" alone leaves no digits and fails, while "0x1F" and "1F"
    // both give 31.
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    // More than 64 bits of digits fail the conversion too; the value is then 0.
    value = digits.toULongLong(&ok, 16);
    return ok && !digits.isEmpty();
}

// Two hexadecimal digits per byte, most significant first; an odd leading digit is a byte of its
// own; anything that is not a digit is skipped.
QByteArray bytesOfHex(const QString &text)
{
    QString digits;
    for (QChar c : text) {
        // A character outside Latin-1 becomes 0 here and is skipped with the other non-digits.
        const char latin = c.toLatin1();
        if ((latin >= '0' && latin <= '9') || (latin >= 'a' && latin <= 'f')
            || (latin >= 'A' && latin <= 'F'))
            digits += c;
    }
    QByteArray bytes;
    int at = 0;
    // "ABC" gives the bytes 0A BC: the single digit comes first, and the rest pairs up from
    // position 1.
    if (digits.size() % 2) {
        bytes.append(char(digits.left(1).toUInt(nullptr, 16)));
        at = 1;
    }
    for (; at < digits.size(); at += 2)
        bytes.append(char(digits.mid(at, 2).toUInt(nullptr, 16)));
    return bytes;
}

// A button showing the picture `<picture>_light.svg`, blue while the pointer is over it.
QToolButton *imageButton(QWidget *parent, const char *name, const QString &picture)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    ThemedIcon::apply(button, QStringLiteral(":/images/%1_light.svg").arg(picture),
                      QStringLiteral(":/images/%1_blue.svg").arg(picture));
    return button;
}
} // namespace

FlashDataWidget::FlashDataWidget(QWidget *parent)
    : QWidget(parent)
{
    // Comes first, as the rest of the constructor works on the widgets it makes.
    buildForm();
    // The order must match that of the tabs and the numbers of the memory ids, as these index this
    // list directly.
    views = {tableView_flashWindow, tableView_loadedFile};
    view = tableView_flashWindow;
    for (QTableView *table : views) {
        if (table != view) {
            auto *hidden = new UtilsFade(table, this, kFadeInMs, kFadeOutMs);
            hidden->SetOpacity(0.1, 1.0);
            hidden->SelfDestroyEnabled(true);
            hidden->Out();
        }
        connect(table, &QTableView::pressed, this, &FlashDataWidget::slotCellPressed);
        UtilsMisc().SetProperty(table->verticalScrollBar(), "scrollbar-type", "widget-list");
        UtilsMisc().SetProperty(table->horizontalScrollBar(), "scrollbar-type", "widget-list");
    }
    // Hexadecimal digits with an optional 0x prefix, nothing else.
    const QRegularExpression pattern(QStringLiteral("(0[xX])?[0-9a-fA-F]+"));
    lineEdit_address->setValidator(new QRegularExpressionValidator(pattern, lineEdit_address));
    lineEdit_dataInput->setValidator(new QRegularExpressionValidator(pattern, lineEdit_dataInput));

    // Made without a parent, so the destructor deletes it. The value of an item is the number of
    // bytes per cell and goes to FlashData::setCellSize() as it is.
    formatOptions = new UtilsOptionList;
    cellSize = formatOptions->addOption(QStringLiteral("Cell Size"));
    cellSize->addItem(1, QStringLiteral("One Byte"));
    cellSize->addItem(2, QStringLiteral("Two Bytes"));
    cellSize->addItem(4, QStringLiteral("Four Bytes"));
    cellSize->selectItemByValue(4);

    // The bar is off because fitWidth() makes the table as wide as its columns; it turns the bar
    // on again when the screen has no room for that.
    tableView_flashWindow->horizontalScrollBar()->hide();
    tableView_flashWindow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    helpMenus << QSharedPointer<UtilsHelpContextMenu>::create(
            toolButton_goToAddress, QStringLiteral("brisktap_suite.htm#goto_address"));
    helpMenus << QSharedPointer<UtilsHelpContextMenu>::create(
            toolButton_findData, QStringLiteral("brisktap_suite.htm#find"));
    widget_findHolder->setToolTip(QStringLiteral("Enter data to find"));
    widget_goToAddressHolder->setToolTip(QStringLiteral("Enter address"));
    // Connects the on_<object name>_<signal> slots by the object names given in buildForm(). A
    // widget renamed there without its slot loses its reaction, with no error from the compiler.
    QMetaObject::connectSlotsByName(this);
}

FlashDataWidget::~FlashDataWidget()
{
    // A table does not own its model, and the models have no parent, so they are deleted here,
    // while the tables still exist.
    for (int id = 0; id < views.size(); ++id)
        dropModel(id);
    delete formatOptions;
}

void FlashDataWidget::buildForm()
{
    setWindowTitle(QStringLiteral("Flash Image"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    outer->addWidget(centralWidget);
    auto *centralLayout = new QVBoxLayout(centralWidget);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    auto *frame_main = new QFrame(centralWidget);
    frame_main->setObjectName(QStringLiteral("frame_main"));
    frame_main->setFrameShape(QFrame::StyledPanel);
    centralLayout->addWidget(frame_main);
    auto *mainLayout = new QVBoxLayout(frame_main);

    auto *inputs = new QGridLayout;
    label = new QLabel(QStringLiteral("Go To Address:"), frame_main);
    label->setObjectName(QStringLiteral("label"));
    label->setProperty("title", true);
    label->setEnabled(false);
    label_2 = new QLabel(QStringLiteral("Find:"), frame_main);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setProperty("title", true);
    label_2->setEnabled(false);

    // Makes an input and its button look like one field. The line edit and the button are handed
    // back through the reference parameters, which are the class's members.
    auto makeHolder = [frame_main](const char *name, QLineEdit *&edit, const char *editName,
                                   QToolButton *&button, const char *buttonName,
                                   const QString &buttonPicture) {
        auto *holder = new QWidget(frame_main);
        holder->setObjectName(QLatin1String(name));
        holder->setProperty("frame-border-color", "gray_level4");
        holder->setProperty("frame-border-hover", "enabled");
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        edit = new QLineEdit(holder);
        edit->setObjectName(QLatin1String(editName));
        edit->setStyleSheet(QStringLiteral("border: 0px;"));
        edit->setProperty("border-top-right-radius", false);
        edit->setProperty("border-bottom-right-radius", false);
        edit->setMinimumHeight(23);
        edit->setFocusPolicy(Qt::WheelFocus);
        button = imageButton(holder, buttonName, buttonPicture);
        button->setProperty("border-top-left-radius", false);
        button->setProperty("border-bottom-left-radius", false);
        button->setMaximumHeight(23);
        // Disabled until there is input to act on: the handler of the address field enables the
        // one, checkFindInput() the other.
        button->setEnabled(false);
        row->addWidget(edit);
        row->addWidget(button);
        return holder;
    };
    widget_goToAddressHolder = makeHolder(
            "widget_goToAddressHolder", lineEdit_address, "lineEdit_address",
            toolButton_goToAddress, "toolButton_goToAddress", QStringLiteral("arrow_right"));
    widget_findHolder = makeHolder(
            "widget_findHolder", lineEdit_dataInput, "lineEdit_dataInput", toolButton_findData,
            "toolButton_findData", QStringLiteral("search"));
    toolButton_settings = imageButton(frame_main, "toolButton_settings", QStringLiteral("sliders"));
    // The fields stand in holders beside their labels, and the buttons show only pictures.
    UtilsMisc::LabelControl(label, lineEdit_address);
    UtilsMisc::LabelControl(label_2, lineEdit_dataInput);
    toolButton_goToAddress->setAccessibleName(QStringLiteral("Go To Address"));
    toolButton_findData->setAccessibleName(QStringLiteral("Find"));
    toolButton_settings->setAccessibleName(QStringLiteral("Cell Size Settings"));
    inputs->addWidget(label, 0, 0);
    inputs->addWidget(widget_goToAddressHolder, 0, 1);
    inputs->addWidget(label_2, 1, 0);
    inputs->addWidget(widget_findHolder, 1, 1);
    // Stands beside both input rows and spans them.
    inputs->addWidget(toolButton_settings, 0, 2, 2, 1);
    mainLayout->addLayout(inputs);

    tabWidget_codeView = new UtilsTabWidget(frame_main);
    tabWidget_codeView->setObjectName(QStringLiteral("tabWidget_codeView"));
    // The tab bar is a Tab stop: the arrow keys there switch between the two images.
    tabWidget_codeView->setFocusPolicy(Qt::TabFocus);
    auto makeTab = [this](const char *name, const char *tableName, const QString &title) {
        auto *tab = new QWidget(tabWidget_codeView);
        tab->setObjectName(QLatin1String(name));
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *table = new QTableView(tab);
        table->setObjectName(QLatin1String(tableName));
        table->setStyleSheet(QStringLiteral("background: transparent;"));
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setGridStyle(Qt::SolidLine);
        table->setWordWrap(false);
        table->setCornerButtonEnabled(false);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        table->setAutoScroll(true);
        table->setTextElideMode(Qt::ElideRight);
        // Tab and Shift+Tab go on to the next control; the arrow keys move between the cells.
        table->setTabKeyNavigation(false);
        table->setAccessibleName(title);
        layout->addWidget(table);
        tabWidget_codeView->addTab(tab, title);
        return table;
    };
    // The calls add the tabs in this order, which makes the memory view tab 0 and the loaded
    // source tab 1, as in the list of views and in the titles of setMemoryImage().
    tableView_flashWindow = makeTab("tab_flashView", "tableView_flashWindow",
                                    QStringLiteral("Memory View"));
    tableView_loadedFile = makeTab("tab_loadedFile", "tableView_loadedFile",
                                   QStringLiteral("Loaded Source"));
    tableView_loadedFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tabWidget_codeView->setCurrentIndex(0);
    mainLayout->addWidget(tabWidget_codeView, 1);

    auto *line_2 = new QFrame(frame_main);
    line_2->setObjectName(QStringLiteral("line_2"));
    line_2->setFrameShape(QFrame::HLine);
    line_2->setFixedHeight(1);
    line_2->setProperty("frame-type", "line-horizontal");
    line_2->setProperty("frame-border-color", "gradient-delimiter");
    mainLayout->addWidget(line_2);

    auto *bottom = new QHBoxLayout;
    frame_memSelButtons = new UtilsButtonGroup(frame_main);
    frame_memSelButtons->setObjectName(QStringLiteral("frame_memSelButtons"));
    frame_memSelButtons->setMaximumHeight(28);
    toolButton_save = new QToolButton(frame_main);
    toolButton_save->setObjectName(QStringLiteral("toolButton_save"));
    toolButton_save->setText(QStringLiteral("SAVE"));
    toolButton_save->setMinimumSize(75, 28);
    toolButton_save->setMaximumSize(115, 28);
    bottom->addWidget(frame_memSelButtons);
    bottom->addStretch(1);
    bottom->addWidget(toolButton_save);
    mainLayout->addLayout(bottom);
}

FlashData *FlashDataWidget::modelOf(int id) const
{
    // Null for a number without a table as well as for a table without a model, so callers can
    // pass a tab index, even -1, without a check.
    return id >= 0 && id < views.size() ? qobject_cast<FlashData *>(views.at(id)->model())
                                        : nullptr;
}

void FlashDataWidget::dropModel(int id)
{
    FlashData *model = modelOf(id);
    if (!model)
        return;
    // The table lets go of the model before the model is deleted, and the pointer to the shown
    // model is cleared in between, so neither is left pointing at freed memory. Deleting the model
    // also ends its connection to the section buttons.
    views.at(id)->setModel(nullptr);
    if (model == current)
        current = nullptr;
    delete model;
}

void FlashDataWidget::setMemoryModel(TargetMemoryModel *model)
{
    // Signals of the former model would otherwise still rebuild tabs, with its numbers applied to
    // the new model's images.
    if (memoryModel)
        disconnect(memoryModel, nullptr, this, nullptr);
    memoryModel = model;
    if (!model)
        return;
    connect(model, &TargetMemoryModel::signalMemoryChanged, this,
            &FlashDataWidget::slotMemoryChanged);
    connect(model, &TargetMemoryModel::signalImagesReplacing, this,
            &FlashDataWidget::slotImagesReplacing);
    connect(model, &TargetMemoryModel::signalInUseChanged, this,
            &FlashDataWidget::slotImagesInUse);
    // Reset first, because slotImagesInUse() ignores a state it already has: with a true left from
    // the former model, the call below would return without disabling the tabs.
    imagesInUse = false;
    if (model->isInUse())
        slotImagesInUse(true);
    else
        rebuildAll();
}

void FlashDataWidget::rebuildAll()
{
    if (!memoryModel)
        return;
    // Ids without a table are passed over by the range check in setMemoryImage().
    for (TargetMemoryModel::MemoryID id : memoryModel->getMemoryIDs())
        setMemoryImage(memoryModel->getMemory(id), int(id));
}

// Shows an image in the tab of that number, or disables the tab and puts the reason in its title.
// The tests run from the strongest reason down: a failed read is asked about first, since the
// image it leaves may well pass the tests that follow.
void FlashDataWidget::setMemoryImage(MemoryManager *image, int id)
{
    if (id < 0 || id >= views.size())
        return;
    // Dropped before any test, so every early return below leaves the tab without a model, which
    // is how the save code knows that there is nothing to write.
    dropModel(id);
    // Clears the explanation an earlier failed or missing read may have left; the exits that need
    // one set it again.
    tabWidget_codeView->setTabToolTip(id, QString());
    // What a failed read left is no content of the target's, nor is an earlier read.
    if (id == TargetMemoryModel::TARGET_MEMORY && memoryModel && memoryModel->lastReadFailed()) {
        tabWidget_codeView->setTabEnabled(id, false);
        tabWidget_codeView->setTabText(id, kReadFailedTab);
        tabWidget_codeView->setTabToolTip(
                id, QStringLiteral("The last read from the MCU failed: no bytes of the MCU are "
                                   "shown. Read it again."));
        return;
    }
    // Covers a missing image and one whose buffer is not valid; the title tells the two apart.
    if (!image || !image->isBufferValid()) {
        tabWidget_codeView->setTabEnabled(id, false);
        tabWidget_codeView->setTabText(id, image ? QStringLiteral("File exceeds flash size")
                                                 : QStringLiteral("File is not loaded"));
        return;
    }
    if (!image->isSourceLoaded()) {
        tabWidget_codeView->setTabEnabled(id, false);
        tabWidget_codeView->setTabText(id, QStringLiteral("File is not loaded"));
        return;
    }
    // Until the MCU is read the image holds only the erased words it was filled with, which
    // are not what the MCU holds.
    if (id == TargetMemoryModel::TARGET_MEMORY && memoryModel
        && memoryModel->targetRead() == TargetMemoryModel::TargetRead::NotRead) {
        tabWidget_codeView->setTabEnabled(id, false);
        tabWidget_codeView->setTabText(id, kNotReadTab);
        tabWidget_codeView->setTabToolTip(
                id, QStringLiteral("The MCU has not been read yet: no bytes of the MCU are "
                                   "shown. READ reads it."));
        return;
    }
    // Starts with one byte per cell and on section CODE; the chosen cell size is set at the end.
    // The model belongs to this widget until dropModel() deletes it.
    auto *model = new FlashData(image, font(), 1);
    views.at(id)->setModel(model);
    // An image may arrive for the tab in the background; the pointer to the shown model must not
    // move to it then.
    if (views.at(id) == view)
        current = model;

    if (const QSharedPointer<MemoryDescriptor> descriptor = image->getDescriptor()) {
        const QMap<MemoryTypes, QString> names = descriptor->getSectorNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            // Separate sections (device id and the like) are not part of the user's image.
            const MemorySection *section = image->getSection(it.key());
            if (!section || section->isSeparate() || it.value().isEmpty())
                continue;
            // The button's id is the section type, which is what setSection() casts back when the
            // button is clicked.
            frame_memSelButtons->addButton(it.value(), int(it.key()));
        }
    }
    // The models of both tabs listen to the same buttons, so a click changes the section in both
    // tables.
    connect(frame_memSelButtons, &UtilsButtonGroup::signalButtonClicked, model,
            &FlashData::setSection);
    frame_memSelButtons->checkButton(CODE);
    // With a single section there is nothing to choose, so the row of buttons is hidden.
    if (frame_memSelButtons->count() > 1) {
        frame_memSelButtons->setButtonsMinSize(100, 0);
        frame_memSelButtons->setButtonsMaxSize(100, QWIDGETSIZE_MAX);
        frame_memSelButtons->show();
    } else {
        frame_memSelButtons->hide();
    }
    placeSectionButtonsInTabChain();
    // Indexed by the tab number, so a further table needs a title here as well.
    const QString titles[] = {QStringLiteral("Memory View"), QStringLiteral("Loaded Source")};
    tabWidget_codeView->setTabText(id, titles[id]);
    // While a procedure uses the images the tab stays disabled, even if its model could be made.
    tabWidget_codeView->setTabEnabled(id, !imagesInUse);
    model->setCellSize(cellSize->getSelectedItemValue());
}

// Each step puts a widget right after the one before it. With two sections the chain becomes
// loaded source table, first button, second button, SAVE. Run for each image shown, because that
// may have added buttons.
void FlashDataWidget::placeSectionButtonsInTabChain()
{
    // Buttons made after the form come last in the Tab chain; on screen they stand between the
    // tables and SAVE.
    QWidget *previous = tableView_loadedFile;
    for (QAbstractButton *button : frame_memSelButtons->getButtonGroup()->buttons()) {
        setTabOrder(previous, button);
        previous = button;
    }
    setTabOrder(previous, toolButton_save);
}

void FlashDataWidget::slotMemoryChanged(TargetMemoryModel::MemoryID id)
{
    // A change reported while the images are in use is not lost: rebuildAll() takes up both images
    // when the use ends.
    if (!memoryModel || imagesInUse)
        return;
    setMemoryImage(memoryModel->getMemory(id), int(id));
    // A disabled tab has no model, hence no columns to measure.
    if (view->model())
        view->resizeColumnsToContents();
}

void FlashDataWidget::slotImagesReplacing()
{
    // The images are deleted right after this: no table may point into them any longer.
    for (int id = 0; id < views.size(); ++id)
        dropModel(id);
    // From here on slots and saving find no memory model and do nothing, until setMemoryModel()
    // hands over the next one.
    memoryModel = nullptr;
    // Sent after the models are gone, so a receiver finds no table still showing the old images.
    emit signalImagesGone();
}

void FlashDataWidget::slotImagesInUse(bool inUse)
{
    // Acts on a change of state alone: a repeated end of use would rebuild the models and lose the
    // section and search position.
    if (inUse == imagesInUse)
        return;
    imagesInUse = inUse;
    if (inUse) {
        // A procedure writes into the images on its own thread: show none of them meanwhile.
        for (int id = 0; id < views.size(); ++id) {
            dropModel(id);
            tabWidget_codeView->setTabEnabled(id, false);
        }
        return;
    }
    // The models are made anew, so the tables are back on CODE and the search starts from the
    // beginning.
    rebuildAll();
}

// Hears textEdited, which the user's typing sends but setText() does not, so writing the corrected
// text back at the end does not call this slot again.
void FlashDataWidget::on_lineEdit_address_textEdited(const QString &text)
{
    if (!current)
        return;
    QString shown = text;
    quint64 number = 0;
    // Text that is no number yet, such as an empty field or "0x", counts as 0 and is not refused.
    if (!readHex(shown, number))
        number = 0;
    const quint64 start = current->startAddress();
    const quint64 end = start + quint64(current->bufferSize());
    // A number past the end cannot become right by typing on, so the last character is taken back:
    // with an end of 0x1000, "1005" becomes "100".
    if (number > end) {
        shown.chop(1);
        if (!readHex(shown, number))
            number = 0;
    }
    // A number below the start may still grow into an address, so the text stays and just the
    // button is off: with a start of 0x8000, "80" is not valid yet.
    const bool valid = number >= start && number <= end;
    toolButton_goToAddress->setEnabled(valid);
    widget_goToAddressHolder->setToolTip(valid ? QStringLiteral("Go to the address entered")
                                         : number == 0 ? QStringLiteral("Enter address")
                                                       : QStringLiteral("Invalid address"));
    lineEdit_address->setText(shown);
}

void FlashDataWidget::on_toolButton_goToAddress_clicked()
{
    quint64 address = 0;
    // Checked before the cast to 32 bits, which would turn 0x100000010 into 0x10 and jump to a
    // wrong place. The 0 asks for the single cell that holds the address.
    if (readHex(lineEdit_address->text(), address) && address <= 0xFFFFFFFFull)
        selectAddressRange(uint32_t(address), 0);
}

void FlashDataWidget::on_lineEdit_address_returnPressed()
{
    // Return does not ask whether the button is enabled; an address outside the buffer is turned
    // away in selectAddressRange().
    on_toolButton_goToAddress_clicked();
}

void FlashDataWidget::on_lineEdit_dataInput_textChanged(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper != text) {
        // Sends textChanged again, and that nested call finds the text in capitals and checks it;
        // hence the return here, which spares a second check with the old text.
        lineEdit_dataInput->setText(upper);
        return;
    }
    checkFindInput(upper);
}

void FlashDataWidget::checkFindInput(const QString &text)
{
    // Without a model the result is 0, and the test for more than 0 then keeps the remainder below
    // from dividing by zero.
    const int cellDigits = current ? hexDigitsPerByte * int(current->cellSize()) : 0;
    // The input must fill whole cells: at two digits per byte, cells of 4 bytes take 8 digits or a
    // multiple, so "12345678" passes and "1234" does not. The answer depends on the tab and the
    // cell size, so both of their handlers call this again.
    const bool valid = !text.isEmpty() && cellDigits > 0 && text.size() % cellDigits == 0;
    toolButton_findData->setEnabled(valid);
    widget_findHolder->setToolTip(valid ? QStringLiteral("Find the data entered")
                                  : text.isEmpty() ? QStringLiteral("Enter data to find")
                                                   : QStringLiteral("Invalid size of entered data"));
}

void FlashDataWidget::on_toolButton_findData_clicked()
{
    const QString text = lineEdit_dataInput->text();
    // Return comes here without the button's check, so a missing model and input shorter than one
    // byte are caught again.
    if (!current || text.size() < 2)
        return;
    const QByteArray needle = bytesOfHex(text);
    const std::optional<uint32_t> match = current->find(needle);
    if (!match) {
        showMessage(kNoMatch.arg(text));
        return;
    }
    // The address of the match's last byte: 8 digits found at 0x100 give 0x100 + 4 - 1 = 0x103.
    // Counted in 64 bits and capped, so a match at the top of the address space does not wrap.
    const quint64 last = quint64(*match) + quint64(text.size() / 2) - 1;
    selectAddressRange(*match, uint32_t(qMin<quint64>(last, 0xFFFFFFFFull)));
}

void FlashDataWidget::on_lineEdit_dataInput_returnPressed()
{
    on_toolButton_findData_clicked();
}

// Selects the cells from first to last, scrolls to them and moves the search position past the
// start of the range, which is what makes a repeated Find go on to the next match.
void FlashDataWidget::selectAddressRange(uint32_t first, uint32_t last)
{
    if (!current)
        return;
    // A last address of 0 stands for "just the first"; for a range that really ends at 0 this is
    // the same cell.
    const uint32_t end = last ? last : first;
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    // All four positions are worked out before the selection is touched, so when either end lies
    // outside the buffer the old selection stays.
    try {
        firstRow = current->rowOfAddress(first);
        lastRow = current->rowOfAddress(end);
        firstColumn = current->columnOfAddress(first);
        lastColumn = current->columnOfAddress(end);
    } catch (const std::out_of_range &) {
        return;
    }
    // The last column is the Ascii one, so the last cell is two below the count: 5 columns with
    // cells of 4 bytes give column 3.
    const int lastHexColumn = current->columnCount() - 2;
    QItemSelection selection;
    // With one byte per cell and a start of 0, the range 0x0E to 0x21 takes columns 14 to 15 of
    // row 0, the whole of row 1 and columns 0 to 1 of row 2.
    for (int row = firstRow; row <= lastRow; ++row) {
        const int from = row == firstRow ? firstColumn : 0;
        const int to = row == lastRow ? lastColumn : lastHexColumn;
        selection.select(current->index(row, from), current->index(row, to));
    }
    view->selectionModel()->clearSelection();
    view->selectionModel()->select(selection, QItemSelectionModel::Select);
    // For a range over several rows this is the first cell of the last row, otherwise the cell
    // where the range begins.
    const QModelIndex shown = current->index(lastRow, lastRow == firstRow ? firstColumn : 0);
    view->scrollTo(shown);
    current->setSearchPositionAfter(shown);
}

void FlashDataWidget::slotCellPressed(const QModelIndex &index)
{
    // Lets the user choose where the next Find starts by pressing a cell.
    if (current)
        current->setSearchPositionAfter(index);
}

void FlashDataWidget::on_tabWidget_codeView_currentChanged(int index)
{
    // A tab widget reports -1 when it has no current tab.
    if (index < 0 || index >= views.size())
        return;
    // The table and its model change together; the model is null when the new tab has no content.
    view = views.at(index);
    current = modelOf(index);
    // The new tab may have no model, in which case the same input can no longer be searched for.
    checkFindInput(lineEdit_dataInput->text());
    auto *tabFade = new UtilsFade(view, this, kFadeInMs, kFadeOutMs);
    tabFade->SetOpacity(0.1, 1.0);
    tabFade->SelfDestroyEnabled(true);
    // The slot is named as text, so the compiler does not notice when it is renamed.
    tabFade->Out(SLOT(CodeTab_ChangeIndexEnd()));
}

void FlashDataWidget::CodeTab_ChangeIndexEnd()
{
    // The columns get their widths first, because fitWidth() adds up the widths they have.
    view->resizeColumnsToContents();
    fitWidth();
    fadeIn();
}

void FlashDataWidget::fadeIn()
{
    fade = new UtilsFade(view, this, kFadeInMs, kFadeOutMs);
    fade->SetOpacity(0.1, 1.0);
    fade->SelfDestroyEnabled(true);
    fade->In();
}

// Fixes the width of the shown table, and of this widget around it, to what the columns need, or
// to what the screen allows if that is less.
void FlashDataWidget::fitWidth()
{
    if (!view->model())
        return;
    const int columns = view->model()->columnCount();
    // The cells are equally wide, so column 0 stands for them all: with cells of 4 bytes it is
    // counted four times, and the Ascii column is added once, along with the row headings and the
    // scroll bar.
    int width = view->verticalHeader()->width() + view->columnWidth(0) * (columns - 1)
            + view->columnWidth(columns - 1) + view->verticalScrollBar()->sizeHint().width();
    if (view == tableView_loadedFile)
        width += 2;
    // Never wider nor higher than the window's screen leaves room for: the table then scrolls.
    const QSize room = UtilsScreenFit::room(this);
    // Kept to tell below whether the width was cut.
    const int wanted = width;
    // With 800 of room and 900 wanted, the table gets 800 - 122 = 678 and the widget 800. The
    // lower bound of 0 keeps a very small screen from giving a negative width.
    width = qMax(0, qMin(width, room.width() - kWidgetExtraWidth));
    // Just the memory view needs this: the other table has had its bar as needed since
    // buildForm().
    if (view == tableView_flashWindow)
        view->setHorizontalScrollBarPolicy(width < wanted ? Qt::ScrollBarAsNeeded
                                                          : Qt::ScrollBarAlwaysOff);
    // Equal minimum and maximum keep the layout from stretching or squeezing the table.
    view->setMinimumWidth(width);
    view->setMaximumWidth(width);
    setMinimumWidth(width + kWidgetExtraWidth);
    setMaximumWidth(width + kWidgetExtraWidth);
    setMaximumHeight(room.height());
}

void FlashDataWidget::on_toolButton_settings_clicked()
{
    auto *dialog = new FlashDataSettingsDialog(formatOptions, this);
    // The dialog is shown without waiting for it, so the tables are updated from its accepted
    // signal.
    connect(dialog, &QDialog::accepted, this, &FlashDataWidget::slotAcceptedFromSettingsDialog);
    dialog->show();
}

void FlashDataWidget::slotAcceptedFromSettingsDialog()
{
    slotTableFormatUpdate();
}

void FlashDataWidget::slotTableFormatUpdate()
{
    // The table in the background is changed too, so both tabs show the same cell size after a
    // switch.
    for (int id = 0; id < views.size(); ++id)
        if (FlashData *model = modelOf(id))
            model->setCellSize(cellSize->getSelectedItemValue());
    view->resizeColumnsToContents();
    fitWidth();
    // A new cell size changes how many digits fit: "1234" fills a cell of 2 bytes but not one of
    // 4.
    checkFindInput(lineEdit_dataInput->text());
}

void FlashDataWidget::on_toolButton_save_clicked()
{
    // Asked before the file dialog opens, so nobody picks a name for nothing. slotWriteFile() asks
    // again, as the image can go while the dialog is open.
    if (const int shown = tabWidget_codeView->currentIndex(); !modelOf(shown)) {
        showMessage(nothingToSave(shown));
        return;
    }
    // The dialog opens in the folder of the present source file.
    const QString folder = QFileInfo(UtilsSourceFile::getAbsoluteFilePath()).absolutePath();
    UtilsFileDialog dialog(this, QStringLiteral("Save file"), folder,
                           QStringLiteral("Bin files (*.bin);;Hex files (*.hex)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(QStringLiteral("untitled.bin"));
    if (dialog.exec() && !dialog.selectedFiles().isEmpty())
        slotWriteFile(dialog.selectedFiles().constFirst());
}

// Saves the image of the shown tab under the given name and returns true if that worked. Success
// goes to the log with the byte counts, failure to a message with the reason; an empty name or a
// missing memory model returns false without a message.
bool FlashDataWidget::slotWriteFile(const QString &fileName)
{
    if (fileName.isEmpty() || !memoryModel)
        return false;
    const int shown = tabWidget_codeView->currentIndex();
    // Only the image the tab shows is saved: a tab without one (a read that failed, no file)
    // has nothing that could be written as its content.
    if (!modelOf(shown)) {
        showMessage(nothingToSave(shown));
        return false;
    }
    QString why;
    FileHandler::SavedBytes saved;
    // The tab index is used as the memory id, so the image saved is the one on screen.
    if (memoryModel->saveFile(TargetMemoryModel::MemoryID(shown), fileName, &why, &saved)) {
        reportSaved(fileName, saved);
        return true;
    }
    showMessage(kSaveFailed + QLatin1Char('\n') + QDir::toNativeSeparators(fileName)
                + QStringLiteral(": ") + why);
    return false;
}

// Builds the log line for a save from the byte counts. The format is told by the same ending test
// that FileHandler::saveFile() uses, so the wording fits what was written: a HEX file with 96
// bytes, 32 of them fill, reads "96 bytes written in data records, 32 of them erased words between
// the data".
void FlashDataWidget::reportSaved(const QString &fileName, const FileHandler::SavedBytes &saved)
{
    // A save keeps nothing after the last programmed word: said here, a file of no data (an
    // erased read) is not taken for a failed save.
    const bool hex = !fileName.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
    // The name is filled in on its own and the counts in separate strings, so a "%1" in a file
    // name is not taken for a place to put a number.
    QString line = QStringLiteral("Saved %1: ").arg(QDir::toNativeSeparators(fileName));
    // The erased words a HEX file holds between the pieces of data are no data of the image.
    if (hex && saved.erasedWritten > 0)
        line += QStringLiteral("%1 bytes written in data records, %2 of them erased words "
                               "between the data")
                        .arg(saved.written)
                        .arg(saved.erasedWritten);
    else
        line += QStringLiteral("%1 %2 written")
                        .arg(saved.written)
                        .arg(hex ? QStringLiteral("bytes of data") : QStringLiteral("bytes"));
    // An erased image of 4096 bytes saved as .bin has 0 written and 4096 left out, and is called
    // erased throughout; with some data written, the left-out bytes are called the rest.
    if (saved.erasedLeftOut > 0 && saved.written == 0)
        line += QStringLiteral("; the image is erased throughout (%1 bytes) and was left out")
                        .arg(saved.erasedLeftOut);
    else if (saved.erasedLeftOut > 0)
        line += QStringLiteral("; the erased rest (%1 bytes) was left out")
                        .arg(saved.erasedLeftOut);
    line += QLatin1Char('.');
    // A file without data is a warning, though the save itself succeeded.
    emit signalLogMessage(line, saved.written == 0 ? LOGGER_WARNING : LOGGER_INFO);
}

QString FlashDataWidget::nothingToSave(int id) const
{
    // The memory model knows the state of its images and gives the reason; without a model, or
    // with an empty answer, the general sentence is used.
    const QString why = memoryModel ? memoryModel->whyNoContent(TargetMemoryModel::MemoryID(id))
                                    : QString();
    return why.isEmpty() ? kNothingToSave : QStringLiteral("Nothing to save: %1.").arg(why);
}

void FlashDataWidget::showMessage(const QString &text)
{
    // A report with nothing to decide: one button.
    auto *dialog = new UtilsDialog(window());
    dialog->setMessage(text);
    dialog->getCancelButton()->hide();
    dialog->show();
}

void FlashDataWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Repeated at each show, since the font and the screen may have changed while the widget was
    // hidden; the columns come first, as fitWidth() reads their widths.
    if (view->model())
        view->resizeColumnsToContents();
    fitWidth();
    fadeIn();
}

void FlashDataWidget::resizeEvent(QResizeEvent *event)
{
    // Hands the present font to both models, the hidden tab's included, as their size hints are
    // counted in character widths. This does not resize the columns; the next
    // resizeColumnsToContents() uses the new hints.
    for (int id = 0; id < views.size(); ++id)
        if (FlashData *model = modelOf(id))
            model->updateFont(font());
    QWidget::resizeEvent(event);
}

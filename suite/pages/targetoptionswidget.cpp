/*
 * Lets the user choose a vendor and an MCU and shows the connection options of the chosen one. A
 * vendor choice refills the MCU box and asks the model for the MCU shown there; a typed or picked
 * name goes to the same model, which the browse dialog shares. A change the engine announces comes
 * back through slotMcuChanged into the boxes and the option form. The model's selection is the
 * reference: after a refused choice the boxes are set back from it. Signal blockers keep the
 * page's own refills from being taken for choices by the user.
 */
#include "targetoptionswidget.h"

#include "halvaneinterface.h"
#include "suiteformparts.h"
#include "targetbrowsedialog.h"
#include "targetbrowsetablemodel.h"
#include "targetdescriptor.h"
#include "targetoptionsform.h"
#include "utilsdialog.h"
#include "utilshelpcontextmenu.h"
#include "utilsmisc.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TargetOptionsWidget::TargetOptionsWidget(QWidget *parent, HalvaneInterface *engine_)
    : QWidget(parent)
    , engine(engine_)
{
    buildForm();
    // Replaces the object name buildForm has just set, so a lookup by name must use this one.
    setObjectName(QStringLiteral("Options"));

    // The connection is made by signature text at run time, so both signatures must keep matching.
    // It comes before loadSelection, so a change announced during loading already reaches the
    // page.
    if (auto *engineObject = dynamic_cast<QObject *>(engine))
        connect(engineObject, SIGNAL(SignalMcuChanged(QString, QString)), this,
                SLOT(slotMcuChanged(QString, QString)));

    model = new TargetBrowseTableModel(engine);
    connect(model, &TargetBrowseTableModel::signalTargetRefused, this,
            &TargetOptionsWidget::slotShowRefusal);
    {
        // The first vendor added becomes the current one; unblocked, that would run the vendor
        // slot and ask for its first MCU before the stored selection is loaded.
        const QSignalBlocker blocker(comboBox_vendor);
        comboBox_vendor->addItems(model->getVendors());
    }
    if (!model->loadSelection()) {
        // No MCU is there: the stored vendor's list with no MCU chosen, and the reason shown
        // once the window is up and the event loop runs.
        {
            const QSignalBlocker blocker(comboBox_vendor);
            comboBox_vendor->setCurrentText(model->getSelectedVendor());
        }
        fillMcuList(comboBox_vendor->currentText());
        const QSignalBlocker blocker(comboBox_target);
        // fillMcuList leaves the first MCU current, which would look like a choice nobody made.
        comboBox_target->setCurrentIndex(-1);
        // Copied into the timer's function, so the message shown is this refusal even if the model
        // gets another one before the timer fires.
        const QString text = model->getRefusal();
        QTimer::singleShot(0, this, [this, text] { slotShowRefusal(text); });
    }
    // editingFinished comes with Return and also when the field loses focus, so leaving the field
    // takes the name too.
    connect(comboBox_target->lineEdit(), &QLineEdit::editingFinished, this,
            &TargetOptionsWidget::SlotMcuNameEditFinished);
    // A pick from the box's list is a choice as much as a typed name ended with Return.
    connect(comboBox_target, &QComboBox::activated, this,
            &TargetOptionsWidget::SlotMcuNameEditFinished);

    helpMenus.append(new UtilsHelpContextMenu(comboBox_vendor,
                                              QStringLiteral("brisktap_suite.htm#vendor")));
    helpMenus.append(new UtilsHelpContextMenu(comboBox_target,
                                              QStringLiteral("brisktap_suite.htm#mcu")));
}

TargetOptionsWidget::~TargetOptionsWidget()
{
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        if (menu)
            menu->deleteLater();
    }
    // Its destruction stores the MCU the engine took last.
    delete model;
}

void TargetOptionsWidget::buildForm()
{
    setObjectName(QStringLiteral("TargetOptionsWidget"));
    setWindowTitle(QStringLiteral("Form"));
    setMinimumWidth(360);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto *frame_main = new QFrame(this);
    frame_main->setObjectName(QStringLiteral("frame_main"));
    frame_main->setFrameShape(QFrame::StyledPanel);
    verticalLayout->addWidget(frame_main);
    auto *verticalLayout_2 = new QVBoxLayout(frame_main);
    verticalLayout_2->setContentsMargins(40, 20, 40, 0);

    verticalLayout_2->addWidget(SuiteFormParts::sectionTitle(
            frame_main, "label_titleTargetSelection", QStringLiteral("Target Selection")));
    verticalLayout_2->addWidget(SuiteFormParts::delimiterLine(frame_main, "line_4"));
    verticalLayout_2->addSpacerItem(new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *frame_targetSelection = new QFrame(frame_main);
    frame_targetSelection->setObjectName(QStringLiteral("frame_targetSelection"));
    frame_targetSelection->setFrameShape(QFrame::StyledPanel);
    auto *horizontalLayout_5 = new QHBoxLayout(frame_targetSelection);
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_5->addStretch(1);
    auto *widget_connectionOptions = new QWidget(frame_targetSelection);
    widget_connectionOptions->setObjectName(QStringLiteral("widget_connectionOptions"));
    widget_connectionOptions->setMinimumWidth(340);
    auto *formLayout = new QFormLayout(widget_connectionOptions);
    formLayout->setContentsMargins(0, 0, 0, 0);
    const auto rowLabel = [widget_connectionOptions](const char *name, const QString &text) {
        auto *label = new QLabel(text, widget_connectionOptions);
        label->setObjectName(QLatin1String(name));
        label->setEnabled(false);
        label->setMinimumWidth(120);
        label->setProperty("title", true);
        return label;
    };
    comboBox_vendor = new QComboBox(widget_connectionOptions);
    comboBox_vendor->setObjectName(QStringLiteral("comboBox_vendor"));
    comboBox_vendor->setToolTip(QStringLiteral("Chosen MCU Vendor"));
    comboBox_vendor->setFocusPolicy(Qt::WheelFocus);
    QLabel *vendorLabel = rowLabel("label_vendor", QStringLiteral("Vendor:"));
    UtilsMisc::LabelControl(vendorLabel, comboBox_vendor);
    formLayout->addRow(vendorLabel, comboBox_vendor);
    auto *horizontalLayout_6 = new QHBoxLayout;
    horizontalLayout_6->setSpacing(6);
    comboBox_target = new QComboBox(widget_connectionOptions);
    comboBox_target->setObjectName(QStringLiteral("comboBox_target"));
    comboBox_target->setEditable(true);
    comboBox_target->setToolTip(QStringLiteral("Chosen MCU"));
    comboBox_target->setMaxVisibleItems(20);
    comboBox_target->setFocusPolicy(Qt::WheelFocus);
    // A typed name never becomes an item, so the list holds just what fillMcuList put there.
    comboBox_target->setInsertPolicy(QComboBox::NoInsert);
    comboBox_target->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolButton_targetBrowse = new QToolButton(widget_connectionOptions);
    toolButton_targetBrowse->setObjectName(QStringLiteral("toolButton_targetBrowse"));
    toolButton_targetBrowse->setText(QStringLiteral("..."));
    toolButton_targetBrowse->setToolTip(QStringLiteral("Browse MCU List"));
    // Read for its three dots otherwise; the row's label goes before it ("MCU, Browse").
    toolButton_targetBrowse->setAccessibleName(QStringLiteral("Browse"));
    // At least 25 pixels, and as wide as the style's padding needs for the three dots.
    toolButton_targetBrowse->setMinimumWidth(25);
    toolButton_targetBrowse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    horizontalLayout_6->addWidget(comboBox_target);
    horizontalLayout_6->addWidget(toolButton_targetBrowse);
    QLabel *targetLabel = rowLabel("label_target", QStringLiteral("MCU:"));
    formLayout->addRow(targetLabel, horizontalLayout_6);
    UtilsMisc::LabelRow(targetLabel, horizontalLayout_6);
    horizontalLayout_5->addWidget(widget_connectionOptions);
    horizontalLayout_5->addStretch(1);
    verticalLayout_2->addWidget(frame_targetSelection);

    auto *frame_targetInterface = new QFrame(frame_main);
    frame_targetInterface->setObjectName(QStringLiteral("frame_targetInterface"));
    frame_targetInterface->setFrameShape(QFrame::StyledPanel);
    auto *horizontalLayout_3 = new QHBoxLayout(frame_targetInterface);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    widget_targetInterface = new TargetOptionsForm(frame_targetInterface);
    widget_targetInterface->setObjectName(QStringLiteral("widget_targetInterface"));
    widget_targetInterface->setMinimumWidth(380);
    widget_targetInterface->setLabelWidth(120);
    horizontalLayout_3->addWidget(widget_targetInterface);
    verticalLayout_2->addWidget(frame_targetInterface);
    verticalLayout_2->addStretch(1);

    setTabOrder(comboBox_vendor, comboBox_target);
    setTabOrder(comboBox_target, toolButton_targetBrowse);
    // Finds the slots by the pattern on_name_signal, so it runs after the widgets are made and
    // named; renaming comboBox_vendor or toolButton_targetBrowse would cut off its slot.
    QMetaObject::connectSlotsByName(this);
}

QString TargetOptionsWidget::getSelectedVendor() const
{
    return model->getSelectedVendor();
}

QString TargetOptionsWidget::getSelectedTarget() const
{
    return model->getSelectedTarget();
}

QString TargetOptionsWidget::refusalText() const
{
    return model->getRefusal();
}

void TargetOptionsWidget::fillMcuList(const QString &vendor)
{
    const QStringList names = model->getMcuNames(vendor);
    {
        // Clearing and refilling change the current entry; blocked, none of this reaches the box's
        // listeners, and the first name ends up current.
        const QSignalBlocker blocker(comboBox_target);
        comboBox_target->clear();
        comboBox_target->addItems(names);
    }
    // The completer works on its own copy of the names, so each refill needs a new one. It matches
    // from the start of a name and ignores case.
    auto *completer = new QCompleter(names, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(20);
    completer->popup()->setProperty("abstract-view-type", "completer-popup");
    // The box's own first completer goes with the box; the page's earlier ones go here.
    const QPointer<QCompleter> previous = comboBox_target->completer();
    // Qt deletes the old completer in this call when the line edit is its parent; the guarded
    // pointer then reads null and the test below skips it.
    comboBox_target->setCompleter(completer);
    if (previous && previous->parent() == this)
        previous->deleteLater();
}

void TargetOptionsWidget::on_comboBox_vendor_currentTextChanged(const QString &vendor)
{
    // Null while the constructor has not made the model yet, since buildForm connects this slot
    // first.
    if (!model)
        return;
    model->setSelectedVendor(vendor);
    model->setVendorFilter(vendor);
    fillMcuList(vendor);
    // fillMcuList has made the vendor's first MCU current, so a change of vendor also asks for
    // that MCU; with an empty list the name passed is empty.
    model->setTarget(comboBox_target->currentText());
}

void TargetOptionsWidget::SlotMcuNameEditFinished()
{
    const QString name = comboBox_target->currentText();
    // The search covers all vendors and ignores case, so the name of another vendor's MCU draws no
    // message here. This test only adds the message; setTarget below still decides whether the
    // name is taken.
    if (!name.isEmpty()
        && !model->getMcuNames(TargetBrowseTableModel::kAllVendors)
                    .contains(name, Qt::CaseInsensitive)) {
        // No MCU of the list has that name: said, not silently undone.
        const QString kept = model->getSelectedTarget();
        slotShowRefusal(kept.isEmpty()
                                ? QStringLiteral("%1: Unknown MCU, not in the MCU list.").arg(name)
                                : QStringLiteral("%1: Unknown MCU, not in the MCU list. %2 stays "
                                                 "selected.")
                                          .arg(name, kept));
    }
    // An emptied field is restored without asking the model and without a message.
    if (name.isEmpty() || !model->setTarget(name)) {
        // Back to the MCU that is really there. The vendor box is not blocked: when it disagrees
        // with the selected vendor, choosing that vendor runs as the user would have.
        comboBox_vendor->setCurrentText(model->getSelectedVendor());
        const QSignalBlocker blocker(comboBox_target);
        // setCurrentText on an editable box changes the text but not the current entry, so with no
        // MCU selected the entry itself is cleared.
        if (model->getSelectedTarget().isEmpty())
            comboBox_target->setCurrentIndex(-1);
        else
            comboBox_target->setCurrentText(model->getSelectedTarget());
    }
}

void TargetOptionsWidget::on_toolButton_targetBrowse_clicked()
{
    browse(this);
}

// Lets another window open the same browser with itself as the dialog's parent.
void TargetOptionsWidget::SlotStartBrowseMcu(QWidget *widget)
{
    browse(widget);
}

void TargetOptionsWidget::browse(QWidget *parent)
{
    // The dialog works on the page's own model, so the filter and target are first brought in line
    // with the boxes.
    model->setVendorFilter(comboBox_vendor->currentText());
    model->setTarget(comboBox_target->currentText());
    auto *dialog = new TargetBrowseDialog(parent, model);
    dialog->show();
}

void TargetOptionsWidget::slotMcuChanged(QString vendor, QString mcu)
{
    Q_UNUSED(vendor)
    if (!model)
        return;
    // The box follows the vendor the model holds, not the one the engine names. It is set blocked,
    // because the vendor slot would ask for that vendor's first MCU in place of the one just
    // announced; the list is refilled by hand instead.
    if (comboBox_vendor->currentText() != model->getSelectedVendor()) {
        {
            const QSignalBlocker blocker(comboBox_vendor);
            comboBox_vendor->setCurrentText(model->getSelectedVendor());
        }
        fillMcuList(model->getSelectedVendor());
    }
    if (comboBox_target->currentText() != mcu) {
        const QSignalBlocker blocker(comboBox_target);
        comboBox_target->setCurrentText(mcu);
    }
    // Fetched anew for each MCU, since the engine replaces the option set. Without a descriptor
    // the form gets null and shows no rows. The shared pointer ends with this slot, and the form
    // keeps only a guarded pointer to the set.
    QSharedPointer<TargetDescriptor> descriptor = engine->GetTargetDescriptor();
    widget_targetInterface->setOptions(descriptor ? descriptor->getConnectionOptions() : nullptr);
}

void TargetOptionsWidget::resizeEvent(QResizeEvent *event)
{
    if (model)
        model->setFontMetrics(font());
    QWidget::resizeEvent(event);
}

void TargetOptionsWidget::slotShowRefusal(const QString &text)
{
    // An empty reason means there is nothing to report, so neither signal nor dialog follows.
    if (text.isEmpty())
        return;
    emit SignalTargetRefused(text);
    // Parented inside the window (themed like the rest) and over the window itself, not over a
    // browse window that is closing.
    auto *dialog = new UtilsDialog(this);
    dialog->setMessage(text);
    dialog->show();
}

/*
 * Provides the outputs page as a frame that callers fill with rows: controls in the upper form,
 * measured values in the lower one. Commands from a control row are relayed through this page's
 * own signals to the driver, so blocking the page's signals cuts off the rows as well. Control
 * rows and measurement labels are looked up by output id, which is how one reading can update
 * both. The rows must be added before anything is shown in them. An overlay can cover the page
 * with a notice.
 */
#include "poweroutputswidget.h"

#include "powerboardtexts.h"
#include "powerdriver.h"
#include "powerinterface.h"
#include "powerswitchradiowidget.h"
#include "powerswitchwidget.h"
#include "utilshelpcontextmenu.h"
#include "utilshidingwidget.h"
#include "utilsmisc.h"
#include "utilstoggleswitch.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
QFrame *delimiter(QWidget *parent, const char *name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMaximumHeight(1);
    line->setProperty("frame-border-color", QStringLiteral("gradient-delimiter"));
    line->setProperty("frame-type", QStringLiteral("line-horizontal"));
    return line;
}

QLabel *title(QWidget *parent, const QString &text, const char *name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("title", true);
    return label;
}
} // namespace

PowerOutputsWidget::PowerOutputsWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    resize(482, 300);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("frame_widget_border"));
    border->setFrameShape(QFrame::StyledPanel);
    border->setFrameShadow(QFrame::Raised);
    outer->addWidget(border);
    auto *column = new QVBoxLayout(border);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(40, 20, 40, 20);
    column->setSpacing(8);

    // Adds a heading, a line and a centred form to the column, and hands the form and its
    // container back through the two reference parameters. The add functions depend on the members
    // assigned this way.
    const auto section = [&](const QString &text, const char *labelName, const char *lineName,
                             const char *frameName, const char *widgetName, QWidget *&content,
                             QFormLayout *&form) {
        column->addWidget(title(border, text, labelName));
        column->addWidget(delimiter(border, lineName));
        column->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));
        auto *frame = new QFrame(border);
        frame->setObjectName(QLatin1String(frameName));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        content = new QWidget(frame);
        content->setObjectName(QLatin1String(widgetName));
        content->setMinimumWidth(340);
        form = new QFormLayout(content);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setHorizontalSpacing(12);
        form->setContentsMargins(0, 0, 0, 0);
        // Equal stretches on both sides keep the content in the middle. Both sections share the
        // minimum width of 340, which helps their forms line up.
        row->addStretch();
        row->addWidget(content);
        row->addStretch();
        column->addWidget(frame);
    };
    section(QStringLiteral("Controls"), "label_control", "line_control", "frame_control",
            "widget_control", widget_control, formLayout_control);
    formLayout_control->setObjectName(QStringLiteral("formLayout_control"));
    column->addSpacerItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
    section(QStringLiteral("Measurements"), "label_measure", "line_measure", "frame_measure",
            "widget_measure", widget_measure, formLayout_measure);
    formLayout_measure->setObjectName(QStringLiteral("formLayout_measure"));
    // Takes up spare height at the bottom, so the sections stay together at the top.
    column->addStretch();

    setObjectName(QStringLiteral("Outputs"));
    overlay = new UtilsHidingWidget(this);
    overlay->SetInfoText(UnknownPowerModuleText);
    // The notice stays out of sight until setHidingWidgetVisible(true) is called.
    overlay->hide();
}

PowerOutputsWidget::~PowerOutputsWidget()
{
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        // A menu may have been destroyed before the page; its QPointer is then null and is
        // skipped.
        if (menu)
            menu->deleteLater();
    }
    overlay->deleteLater();
}

// Links page and driver in both directions: switch and voltage commands go out, and the driver can
// silence the page. Calling it twice for the same driver would deliver each command twice.
void PowerOutputsWidget::connectToDriver(PowerDriver *driver)
{
    connect(this, &PowerOutputsWidget::signalSwitchClicked, driver,
            &PowerDriver::slotSwitchPowerOutput);
    connect(this, &PowerOutputsWidget::signalSetVoltage, driver, &PowerDriver::slotSetVoltage);
    connect(driver, &PowerDriver::signalBlockSignals, this, &PowerOutputsWidget::slotBlockSignals);
}

// Wires a row to the page, moves it into the control form and registers it under its channel. The
// row's own signals end at this page, which passes them on, so a row needs no knowledge of the
// driver.
void PowerOutputsWidget::addSwitchRow(const QString &label, PowerSwitchWidget *row)
{
    connect(row, &PowerSwitchWidget::signalValueChanged, this,
            &PowerOutputsWidget::signalSetVoltage);
    connect(row, &PowerSwitchWidget::signalSwitchClicked, this,
            &PowerOutputsWidget::signalSwitchClicked);
    // A row can silence the whole page, not just itself. Its request to unblock still arrives,
    // because blocking stops the signals the page sends, not the slots it runs.
    connect(row, &PowerSwitchWidget::signalBlockSignals, this,
            &PowerOutputsWidget::slotBlockSignals);
    auto *rowLabel = new QLabel(label, widget_control);
    rowLabel->setProperty("title", true);
    rowLabel->setMinimumWidth(rowLabelWidth);
    // The row was created as a child of the page; from here on the control container owns it.
    row->setParent(widget_control);
    formLayout_control->addRow(rowLabel, row);
    UtilsMisc::LabelRow(rowLabel, row);
    // showSwitchedSupply() finds the row again through this entry.
    controlRows.insert(row->getChannel(), row);
}

// Returns the empty value label without registering it. A label made here directly is not cleared
// by enableMeasurements(false); addMeasurement() adds that.
QLabel *PowerOutputsWidget::addMeasurementRow(const QString &label)
{
    auto *rowLabel = new QLabel(label, widget_measure);
    rowLabel->setProperty("title", true);
    rowLabel->setMinimumWidth(rowLabelWidth);
    auto *value = new QLabel(widget_measure);
    value->setObjectName(QStringLiteral("label_measure_value"));
    value->setProperty("power-object-type", QStringLiteral("measure"));
    formLayout_measure->addRow(rowLabel, value);
    return value;
}

PowerSwitchWidget *PowerOutputsWidget::addVoltageReferenceRow()
{
    auto *row = new PowerSwitchWidget(this, {PowerOutputId::kVoltageReference,
                                             PowerBoardTexts::kVoltageReferenceMessage, 3,
                                             QStringLiteral("V"), QStringLiteral("Set Voltage")});
    row->setValueRange(2.048, 0.0, 4.096, 0.001);
    // This output is set by voltage alone, so the row offers no on/off switch.
    row->setSwitchVisible(false);
    addSwitchRow(QStringLiteral("Voltage Reference:"), row);
    return row;
}

PowerSwitchWidget *PowerOutputsWidget::addChargingCurrentRow()
{
    // The current is picked from a fixed list of choices, hence the radio variant. Callers get it
    // as the base type and treat it like the other rows.
    auto *row = new PowerSwitchRadioWidget(
            this,
            {PowerOutputId::kChargingCurrent, PowerBoardTexts::kChargingCurrentMessage, 0,
             QStringLiteral("mA"), QStringLiteral("Set Current")},
            PowerBoardTexts::chargingChoices());
    addSwitchRow(QStringLiteral("Charging Current:"), row);
    return row;
}

// Creates a control row and a measurement row under the same id, so that showSwitchedSupply() can
// update the pair. The control and the measured value get separate help menus.
PowerSwitchWidget *PowerOutputsWidget::addSwitchedSupplyRows()
{
    auto *row = new PowerSwitchWidget(this, {PowerOutputId::kBoardSupply,
                                             PowerBoardTexts::kBoardVoltageMessage, 1,
                                             QStringLiteral("V"), QStringLiteral("Set Voltage")});
    addSwitchRow(QStringLiteral("Board Voltage:"), row);
    QLabel *volts = addMeasurement(PowerOutputId::kBoardSupply, PowerBoardTexts::kBoardVoltageLabel);
    addHelpMenu(row, PowerBoardTexts::helpKeyword("board_target_switch"));
    addHelpMenu(volts, PowerBoardTexts::helpKeyword("voltage"));
    return row;
}

// Requires addSwitchedSupplyRows() to have run: without its entries both lookups give null
// pointers, which are used here unchecked.
void PowerOutputsWidget::showSwitchedSupply(float volts, bool on)
{
    controlRows.value(PowerOutputId::kBoardSupply)->slotSetSwitchState(on);
    measurementLabels.value(PowerOutputId::kBoardSupply)->setText(measurementText(volts));
    // Enabling leaves the texts alone, so the value just written stays and the section recovers
    // from an earlier enableMeasurements(false).
    enableMeasurements(true);
}

QLabel *PowerOutputsWidget::addMeasurement(int outputId, const QString &label)
{
    QLabel *value = addMeasurementRow(label);
    measurementLabels.insert(outputId, value);
    return value;
}

void PowerOutputsWidget::addHelpMenu(QWidget *widget, const QString &keyword)
{
    // Held by QPointer because a menu can be deleted elsewhere before the page goes; the entry
    // then turns null instead of dangling.
    helpMenus << QPointer<UtilsHelpContextMenu>(new UtilsHelpContextMenu(widget, keyword));
}

QString PowerOutputsWidget::measurementText(double value)
{
    // Two decimals with a point whatever the locale: 3.297 gives "3.30". The unit is not part of
    // the text.
    return QString::number(value, 'f', 2);
}

void PowerOutputsWidget::enableMeasurements(bool enable)
{
    widget_measure->setEnabled(enable);
    // Old readings are erased when measuring stops, so a stale number cannot pass for a current
    // one.
    if (!enable) {
        for (QLabel *label : std::as_const(measurementLabels))
            label->clear();
    }
}

void PowerOutputsWidget::setHidingWidgetVisible(bool visible)
{
    overlay->setVisible(visible);
}

void PowerOutputsWidget::slotBlockSignals(bool block)
{
    // The block is a single flag, not a counter: one call with false ends it, however many calls
    // with true came before. While it is set, signalShown and signalHidden are held back too.
    blockSignals(block);
}

void PowerOutputsWidget::showEvent(QShowEvent *event)
{
    // Sent before the base class handles the event. Qt also delivers show events when a minimised
    // window is restored, so the signal can come many times in the page's life.
    emit signalShown();
    QWidget::showEvent(event);
}

void PowerOutputsWidget::hideEvent(QHideEvent *event)
{
    emit signalHidden();
    QWidget::hideEvent(event);
}

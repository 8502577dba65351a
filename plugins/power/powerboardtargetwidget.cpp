/*
 * Builds a page of control rows above a block of measurements and keeps the two apart: a user's
 * action leaves as a signal, and texts coming in through the setters change what is shown. The
 * constructor must create the page layout first, then the two forms, then the rows and measurement
 * labels that go into them. switchState, changed by setSwitchState alone, decides whether the
 * three measurement setters show their text or an empty label.
 */
#include "powerboardtargetwidget.h"

#include "powerswitchwidget.h"
#include "utilsmisc.h"
#include "utilstoggleswitch.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const QString kBoardTargetMessage = QStringLiteral(
        "Set voltage for target board (V).\n\nPlease check electrical characteristics for your "
        "target board,\nand make sure that applied voltage will not harm your components.\n");
const QString kChargingMessage = QStringLiteral(
        "Set charging current for battery (mA).\n\nPlease check electrical characteristics for "
        "your battery,\nand make sure that applied current will not harm your battery.\nNOTE: By "
        "setting charging current to zero you are disabling battery charging");
const QString kVtrefMessage = QStringLiteral(
        "Set voltage for board Vref (V).\n\nPlease check electrical characteristics for your "
        "target board,\nand make sure that applied voltage will not harm your components.\n");

QLabel *sectionTitle(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("title", true);
    return label;
}

QFrame *sectionLine(const QString &name, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMaximumHeight(1);
    line->setProperty("frame-border-color", QStringLiteral("gradient-delimiter"));
    line->setProperty("frame-type", QStringLiteral("line-horizontal"));
    return line;
}

// A styled frame with a centred inner widget carrying a form layout.
QFormLayout *centredForm(const QString &frameName, const QString &widgetName,
                         const QString &formName, QWidget *parent, QWidget **inner)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(frameName);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    // The parent must already have a layout, which takes the frame here; the constructor installs
    // its own before the first call.
    parent->layout()->addWidget(frame);
    auto *row = new QHBoxLayout(frame);
    *inner = new QWidget(frame);
    (*inner)->setObjectName(widgetName);
    (*inner)->setMinimumWidth(360);
    row->addStretch();
    row->addWidget(*inner);
    row->addStretch();
    auto *form = new QFormLayout(*inner);
    form->setObjectName(formName);
    form->setHorizontalSpacing(12);
    form->setContentsMargins(0, 0, 0, 0);
    return form;
}
} // namespace

PowerBoardTargetWidget::PowerBoardTargetWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    resize(407, 422);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sectionTitle(QStringLiteral("label"), QStringLiteral("Controls"), this));
    layout->addWidget(sectionLine(QStringLiteral("line"), this));
    layout->addSpacing(12);
    QWidget *widget_control = nullptr;
    formLayout_control
            = centredForm(QStringLiteral("frame_control"), QStringLiteral("widget_control"),
                          QStringLiteral("formLayout_control"), this, &widget_control);
    auto *rangeTitle = addRowLabel(QStringLiteral("Target Current Measure:"), widget_control);
    rangeTitle->setObjectName(QStringLiteral("label_titleMeasureType"));
    rangeTitle->setToolTip(
            QStringLiteral("Select range for measureing current used by target MCU"));
    rangeTitle->setEnabled(false);
    comboBox_currentRange = new QComboBox(widget_control);
    comboBox_currentRange->setObjectName(QStringLiteral("comboBox_currentRange"));
    comboBox_currentRange->addItems(
            {QStringLiteral("Low Current"), QStringLiteral("High Current")});
    UtilsMisc::LabelControl(rangeTitle, comboBox_currentRange);
    formLayout_control->addRow(rangeTitle, comboBox_currentRange);
    layout->addSpacing(20);
    layout->addWidget(
            sectionTitle(QStringLiteral("label_2"), QStringLiteral("Measurements"), this));
    layout->addWidget(sectionLine(QStringLiteral("line_2"), this));
    layout->addSpacing(12);
    // Fills widget_measure as well, which addMeasurement uses as parent and setSwitchState enables
    // or disables as a whole.
    formLayout_measure
            = centredForm(QStringLiteral("frame_measure"), QStringLiteral("widget_measure"),
                          QStringLiteral("formLayout_measure"), this, &widget_measure);
    layout->addStretch();
    // Connected after addItems, because adding the first item moves the index from -1 to 0 and
    // would otherwise run the slot while the page is still being built.
    connect(comboBox_currentRange, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PowerBoardTargetWidget::on_comboBox_currentRange_currentIndexChanged);

    // Two voltage buttons stand one above the other: each says which voltage it sets.
    boardTargetSwitch = addSwitchRow(kBoardTargetOutput, kBoardTargetMessage, 1,
                                     QStringLiteral("V"), QStringLiteral("Set Board Voltage"),
                                     QStringLiteral("Board & Target Switch:"));
    // The one decimal passed above matches the 0.1 step; the other rows pair 0 decimals with 60
    // and 3 with 0.001.
    boardTargetSwitch->setValueRange(3.3, 1.8, 5.0, 0.1);
    // Vtref shares this signal, so receivers tell the two voltages apart by the channel, 13 here
    // and 17 there.
    connect(boardTargetSwitch, &PowerSwitchWidget::signalValueChanged, this,
            &PowerBoardTargetWidget::signalSetVoltage);

    chargingSwitch = addSwitchRow(kChargingOutput, kChargingMessage, 0, QStringLiteral("mA"),
                                  QString(), QStringLiteral("Charging Current (mA):"));
    chargingSwitch->setValueRange(480, 0, 1980, 60);
    chargingSwitch->setButtonText(QStringLiteral("Set Current"));
    chargingSwitch->setSwitchVisible(false);
    chargingSwitch->setValueLabelVisible(false);
    // The channel is dropped because this signal serves the charging row only; int() cuts off any
    // fraction, so 480.0 goes out as 480.
    connect(chargingSwitch, &PowerSwitchWidget::signalValueChanged, this,
            [this](double value, int) { emit signalSetBatteryOptions(int(value)); });

    // The Vtref button reads as the board pages' voltage buttons do.
    vtrefSwitch = addSwitchRow(kVtrefOutput, kVtrefMessage, 3, QStringLiteral("V"),
                               QStringLiteral("Set Voltage"), QStringLiteral("Vtref Value (V):"));
    vtrefSwitch->setValueRange(4.096, 0, 4.096, 0.001);
    vtrefSwitch->setSwitchVisible(false);
    vtrefSwitch->setValueLabelVisible(false);
    connect(vtrefSwitch, &PowerSwitchWidget::signalValueChanged, this,
            &PowerBoardTargetWidget::signalSetVoltage);

    voltageLabel = addMeasurement(QStringLiteral("Voltage (V):"), QStringLiteral("label_voltage"));
    boardCurrentLabel = addMeasurement(QStringLiteral("Board Current (mA):"),
                                       QStringLiteral("label_boardCurrent"));
    targetCurrentLabel = addMeasurement(QStringLiteral("Target Current (mA):"),
                                        QStringLiteral("label_targetCurrent"));
    // Once every button shows its text: each is named by its row and its text.
    UtilsMisc::NameFieldsByTheirLabels(widget_control);
}

PowerBoardTargetWidget::~PowerBoardTargetWidget() = default;

QLabel *PowerBoardTargetWidget::addRowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A shared minimum width lets the controls of both forms start at the same distance, as long
    // as no label's text needs more than labelWidth.
    label->setMinimumWidth(labelWidth);
    label->setProperty("title", true);
    return label;
}

// The three switch rows are built here, so their switch clicks and block requests reach this
// widget's own signals unchanged. formLayout_control must exist by then. The value signal is left
// to the caller, because the charging row sends it on differently from the voltage rows.
PowerSwitchWidget *PowerBoardTargetWidget::addSwitchRow(int channel, const QString &message,
                                                        int decimals, const QString &unit,
                                                        const QString &buttonText,
                                                        const QString &label)
{
    PowerSwitchSettings settings;
    settings.channel = channel;
    settings.message = message;
    settings.decimals = decimals;
    settings.unit = unit;
    settings.buttonText = buttonText;
    QWidget *owner = formLayout_control->parentWidget();
    auto *row = new PowerSwitchWidget(owner, settings);
    connect(row, &PowerSwitchWidget::signalSwitchClicked, this,
            &PowerBoardTargetWidget::signalSwitchClicked);
    connect(row, &PowerSwitchWidget::signalBlockSignals, this,
            &PowerBoardTargetWidget::signalBlockSignals);
    formLayout_control->addRow(addRowLabel(label, owner), row);
    return row;
}

QLabel *PowerBoardTargetWidget::addMeasurement(const QString &text, const QString &name)
{
    auto *value = new QLabel(widget_measure);
    value->setObjectName(name);
    value->setProperty("power-object-type", QStringLiteral("measure"));
    formLayout_measure->addRow(addRowLabel(text, widget_measure), value);
    return value;
}

// The range is requested as switching on one of two outputs: index 0, Low Current, sends (true,
// 15) and index 1 sends (true, 14). No request with false is sent for the other one.
void PowerBoardTargetWidget::on_comboBox_currentRange_currentIndexChanged(int index)
{
    emit signalSwitchClicked(true, index == 0 ? kLowRangeOutput : kHighRangeOutput);
}

// Switching off clears the three labels as well as disabling them, so no old reading stays in
// view; switching on after that leaves them empty until the next texts arrive.
void PowerBoardTargetWidget::setSwitchState(bool on)
{
    boardTargetSwitch->slotSetSwitchState(on);
    switchState = on;
    widget_measure->setEnabled(on);
    if (!on) {
        boardCurrentLabel->clear();
        targetCurrentLabel->clear();
        voltageLabel->clear();
    }
}

// Before the first setSwitchState(true) the output counts as off and the text is discarded, not
// kept for later.
void PowerBoardTargetWidget::setVoltage(const QString &text)
{
    voltageLabel->setText(switchState ? text : QString());
}

void PowerBoardTargetWidget::setBoardCurrent(const QString &text)
{
    boardCurrentLabel->setText(switchState ? text : QString());
}

// In the low range, index 0, the text is parsed and scaled: "25" shows as "2.5000", and a text
// that is not a number shows as "0.0000". In the high range it is shown unchanged. The range is
// read from the combo box at the time of the call, so setCurrentRange must come before a reading
// taken in a new range.
void PowerBoardTargetWidget::setTargetCurrent(const QString &text)
{
    if (!switchState) {
        targetCurrentLabel->clear();
        return;
    }
    // The low range reports tenths of the high range's unit.
    if (comboBox_currentRange->currentIndex() == 0)
        targetCurrentLabel->setText(QString::number(text.toDouble() * 0.1, 'f', 4));
    else
        targetCurrentLabel->setText(text);
}

// A changed index also runs the combo box slot, so this call emits signalSwitchClicked like a
// user's choice unless signals are blocked; setting the current range again emits nothing.
void PowerBoardTargetWidget::setCurrentRange(bool high)
{
    comboBox_currentRange->setCurrentIndex(high ? 1 : 0);
}

// Passed on whatever switchState says, unlike the measurement texts.
void PowerBoardTargetWidget::setVtrefValue(const QString &text)
{
    vtrefSwitch->setValueText(text);
}

void PowerBoardTargetWidget::setChargingCurrent(const QString &text)
{
    chargingSwitch->setValueText(text);
}

// Empties the labels without touching switchState or the enabled state, so the next texts show
// again if the output is on.
void PowerBoardTargetWidget::clearMeasurements()
{
    boardCurrentLabel->clear();
    targetCurrentLabel->clear();
    voltageLabel->clear();
}

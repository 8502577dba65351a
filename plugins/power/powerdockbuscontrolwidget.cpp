/*
 * Builds one socket's panel of two rail columns and keeps their switches, values and thresholds in
 * step with what readings report. A click only sends out a request for the opposite state; the
 * display follows later, when the owner calls the line state setters. Both columns come from one
 * builder, which fills a Line record for each rail, and the named member pointers are aliases into
 * those records. The state setters also tell listeners when the socket as a whole goes on or off.
 * Set a line's state before its values, because value texts are dropped while the line is off.
 */
#include "powerdockbuscontrolwidget.h"

#include "utilsmisc.h"
#include "utilstoggleswitch.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The caption is disabled explicitly, and Qt keeps such a child disabled when its parent is
// enabled again. Captions therefore stay in their disabled look while the values beside them
// change with the line state.
QLabel *titleLabel(const QString &name, const QString &text, const QString &toolTip,
                   QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setToolTip(toolTip);
    label->setEnabled(false);
    return label;
}

QFrame *horizontalLine(const QString &name, const QString &color, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setMaximumHeight(1);
    line->setProperty("frame-border-color", color);
    line->setProperty("frame-type", QStringLiteral("line-horizontal"));
    return line;
}
} // namespace

PowerDockbusControlWidget::PowerDockbusControlWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    resize(460, 167);
    setMinimumHeight(167);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *widget_title = new QWidget(this);
    widget_title->setObjectName(QStringLiteral("widget_title"));
    widget_title->setFixedHeight(24);
    widget_title->setProperty("frame-border-color", QStringLiteral("gray_level3"));
    widget_title->setProperty("background-color", QStringLiteral("gray_level2"));
    auto *titleRow = new QHBoxLayout(widget_title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    label_title = titleLabel(QStringLiteral("label_title"), QStringLiteral("dockBUS 1"), QString(),
                             widget_title);
    label_title->setAlignment(Qt::AlignCenter);
    titleRow->addStretch();
    titleRow->addWidget(label_title);
    titleRow->addStretch();
    layout->addWidget(widget_title);
    layout->addWidget(horizontalLine(QStringLiteral("line"), QStringLiteral("gray"), this));

    auto *frame_controls = new QFrame(this);
    frame_controls->setObjectName(QStringLiteral("frame_controls"));
    frame_controls->setFrameShape(QFrame::NoFrame);
    auto *columns = new QHBoxLayout(frame_controls);
    columns->setSpacing(0);
    columns->setContentsMargins(0, 0, 0, 0);
    // The numbers passed here are sample texts for the voltage and current labels; the state calls
    // at the end of the constructor clear them before the panel is used.
    columns->addWidget(buildLine(
            QStringLiteral("3V"), QStringLiteral("Rail: 3.3 V"),
            QStringLiteral("Enable 3.3V on socket"), QStringLiteral("Socket voltage on 3.3V pin"),
            QStringLiteral("Socket current consumption on 3.3V pin"),
            QStringLiteral("Send notification if socket current exceeds value"),
            QStringLiteral("2.8"), QStringLiteral("160"), line3V));
    auto *line_vertical1 = new QFrame(frame_controls);
    line_vertical1->setObjectName(QStringLiteral("line_vertical1"));
    line_vertical1->setFrameShape(QFrame::VLine);
    line_vertical1->setMaximumWidth(1);
    line_vertical1->setProperty("frame-border-color", QStringLiteral("gray_level2"));
    line_vertical1->setProperty("frame-type", QStringLiteral("line-vertical"));
    columns->addWidget(line_vertical1);
    columns->addWidget(buildLine(QStringLiteral("5V"), QStringLiteral("Rail: 5 V"),
                                 QStringLiteral("Enable 5V on socket"),
                                 QStringLiteral("Socket voltage on 5V pin"),
                                 QStringLiteral("Socket current consumption on 5V pin"), QString(),
                                 QStringLiteral("4.6"), QStringLiteral("300"), line5V));
    layout->addWidget(frame_controls);
    layout->addSpacing(20);
    // These aliases can be taken only after both buildLine calls, since the pointers in the
    // records are null until then.
    toggleSwitch_line3V = line3V.toggle;
    toggleSwitch_line5V = line5V.toggle;
    doubleSpinBox_threshold3V = line3V.threshold;
    doubleSpinBox_threshold5V = line5V.threshold;

    // With toggling by mouse switched off, a click is only reported, and the checked state changes
    // through applyLineState.
    toggleSwitch_line3V->toggleOnMouseClick(false);
    toggleSwitch_line5V->toggleOnMouseClick(false);
    connect(toggleSwitch_line3V, &UtilsToggleSwitch::clicked, this,
            &PowerDockbusControlWidget::slotSwitchLine3VClick);
    connect(toggleSwitch_line5V, &UtilsToggleSwitch::clicked, this,
            &PowerDockbusControlWidget::slotSwitchLine5VClick);
    // The 3.3 V state starts as true in the class, so this first call counts as a change and emits
    // signalWidgetToggled(false), which no outside listener can be connected to yet. The 5 V state
    // is already false, so its call only refreshes the widgets. Both calls clear the sample texts
    // and disable the value areas.
    setLine3VState(false);
    setLine5VState(false);
    UtilsMisc::NameFieldsByTheirLabels(this);
}

PowerDockbusControlWidget::~PowerDockbusControlWidget() = default;

// Builds one rail's column and hands its working widgets back through the line argument. The volts
// text, "3V" or "5V", is the suffix of the object names, so it must differ between the columns for
// the names to stay unique. The widgets belong to their Qt parents; the record only points at
// them.
QWidget *PowerDockbusControlWidget::buildLine(const QString &volts, const QString &railText,
                                              const QString &switchTip, const QString &voltageTip,
                                              const QString &currentTip,
                                              const QString &thresholdTip,
                                              const QString &sampleVoltage,
                                              const QString &sampleCurrent, Line &line)
{
    auto *column = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setObjectName(QStringLiteral("verticalLayout_line") + volts);
    columnLayout->setSpacing(0);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    auto *control = new QWidget(column);
    control->setObjectName(QStringLiteral("widget_controlLine") + volts);
    control->setFixedHeight(24);
    control->setProperty("background-color", QStringLiteral("gray_level1"));
    control->setProperty("frame-border-color", QStringLiteral("gray_level3"));
    auto *controlRow = new QHBoxLayout(control);
    controlRow->setContentsMargins(6, 0, 6, 0);
    line.toggle = new UtilsToggleSwitch(control);
    line.toggle->setObjectName(QStringLiteral("toggleSwitch_line") + volts);
    line.toggle->setFixedSize(32, 16);
    UtilsMisc::SetAccessibleName(line.toggle, railText);
    line.toggle->setProperty("frame-border-color", QStringLiteral("inner-glow"));
    auto *rail = titleLabel(QStringLiteral("label_titlePwrLine") + volts, railText, switchTip,
                            control);
    rail->setAlignment(Qt::AlignCenter);
    controlRow->addWidget(line.toggle);
    controlRow->addWidget(rail);
    // Matches the 32-pixel switch on the left, so that the centred rail text stays near the middle
    // of the row.
    controlRow->addSpacing(32);
    columnLayout->addWidget(control);
    // The separators do not follow the suffix scheme: "3V" gives line_2, and another suffix gives
    // line_3.
    columnLayout->addWidget(horizontalLine(volts == QLatin1String("3V") ? QStringLiteral("line_2")
                                                                        : QStringLiteral("line_3"),
                                           QStringLiteral("gray_level2"), column));
    // The values and the threshold share this container, so enabling or disabling it switches the
    // whole group at once.
    line.measure = new QWidget(column);
    line.measure->setObjectName(QStringLiteral("widget_measureLine") + volts);
    line.measure->setProperty("background-color", QStringLiteral("gray_level1"));
    line.measure->setProperty("frame-border-color", QStringLiteral("gray_level3"));
    auto *form = new QFormLayout(line.measure);
    form->setContentsMargins(12, 12, 12, 12);
    line.voltage = new QLabel(sampleVoltage, line.measure);
    line.voltage->setObjectName(QStringLiteral("label_voltage") + volts);
    line.voltage->setProperty("power-object-type", QStringLiteral("measure"));
    line.current = new QLabel(sampleCurrent, line.measure);
    line.current->setObjectName(QStringLiteral("label_current") + volts);
    line.current->setProperty("power-object-type", QStringLiteral("measure"));
    line.threshold = new QDoubleSpinBox(line.measure);
    line.threshold->setObjectName(QStringLiteral("doubleSpinBox_threshold") + volts);
    line.threshold->setDecimals(1);
    // The range has to come before the value: a QDoubleSpinBox starts with a maximum of 99.99 and
    // would cut 2000.0 down to that.
    line.threshold->setRange(0.0, 2000.0);
    line.threshold->setSingleStep(0.1);
    line.threshold->setValue(2000.0);
    line.threshold->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line.threshold->setMaximumHeight(21);
    form->addRow(titleLabel(QStringLiteral("label_titleVoltage") + volts,
                            QStringLiteral("Voltage (V):"), voltageTip, line.measure),
                 line.voltage);
    form->addRow(titleLabel(QStringLiteral("label_titleCurrent") + volts,
                            QStringLiteral("Current (mA):"), currentTip, line.measure),
                 line.current);
    form->addRow(titleLabel(QStringLiteral("label_titleThreshold") + volts,
                            QStringLiteral("Threshold (mA):"), thresholdTip, line.measure),
                 line.threshold);
    columnLayout->addWidget(line.measure);
    return column;
}

// Renames the socket on screen and for screen readers. With the title "dockBUS 2", the second
// switch is announced as "dockBUS 2, Rail: 5 V".
void PowerDockbusControlWidget::setTitle(const QString &title)
{
    label_title->setText(title);
    // Every socket has the same two rails: a rail's switch says whose it is.
    for (const Line *line : {&line3V, &line5V}) {
        // The rail text is looked up as a QLabel in the switch's own row, so a further label added
        // to that row could be found in its place.
        const auto *rail = line->toggle->parentWidget()->findChild<QLabel *>();
        UtilsMisc::SetAccessibleName(line->toggle,
                                     QStringLiteral("%1, %2").arg(title, rail->text()));
    }
}

// Only stores the two codes for the getters; the values in the threshold boxes are not touched.
void PowerDockbusControlWidget::setThresholdCodes(int code3V, int code5V)
{
    threshold3VCode = code3V;
    threshold5VCode = code5V;
}

// The box limits the value to 0.0 to 2000.0 and rounds it to one decimal, so 2500 is kept as
// 2000.0 and getThreshold3V then returns that.
void PowerDockbusControlWidget::setThreshold3V(double milliamps)
{
    doubleSpinBox_threshold3V->setValue(milliamps);
}

void PowerDockbusControlWidget::setThreshold5V(double milliamps)
{
    doubleSpinBox_threshold5V->setValue(milliamps);
}

double PowerDockbusControlWidget::getThreshold3V() const
{
    return doubleSpinBox_threshold3V->value();
}

double PowerDockbusControlWidget::getThreshold5V() const
{
    return doubleSpinBox_threshold5V->value();
}

// The boxes lie inside the value areas, so enabling them has a visible effect only while their
// line is on. A box disabled here stays disabled when its line comes on.
void PowerDockbusControlWidget::setThresholdsEnabled(bool enabled)
{
    doubleSpinBox_threshold3V->setEnabled(enabled);
    doubleSpinBox_threshold5V->setEnabled(enabled);
}

// Brings one column into line with a reported state. The tooltip names the action a click would
// ask for, the opposite of the current state. Texts are cleared when the line goes off, so that no
// old measurement stays on show.
void PowerDockbusControlWidget::applyLineState(Line &line, bool on)
{
    line.toggle->setToolTip(on ? QStringLiteral("Turn Off") : QStringLiteral("Turn On"));
    line.toggle->setChecked(on);
    line.measure->setEnabled(on);
    if (!on) {
        line.voltage->clear();
        line.current->clear();
    }
}

void PowerDockbusControlWidget::setLine3VState(bool on)
{
    // The old states of both lines decide whether the socket as a whole changes. From both off,
    // 3.3 V on emits true; 5 V on then emits nothing; 3.3 V off emits nothing while 5 V is still
    // on; 5 V off emits false. The test must run before line3VState is overwritten, or the change
    // could no longer be seen.
    if (on != line3VState) {
        if (!line3VState && !line5VState)
            emit signalWidgetToggled(true);
        else if (line3VState && !line5VState)
            emit signalWidgetToggled(false);
        line3VState = on;
    }
    // Runs even when the state is unchanged, so a repeated report still corrects the switch, the
    // tooltip and the value area.
    applyLineState(line3V, on);
}

void PowerDockbusControlWidget::setLine5VState(bool on)
{
    // The same test with the lines exchanged: the signal goes out only if the 3.3 V line is off,
    // since otherwise the socket stays on whatever this line does.
    if (on != line5VState) {
        if (!line5VState && !line3VState)
            emit signalWidgetToggled(true);
        else if (line5VState && !line3VState)
            emit signalWidgetToggled(false);
        line5VState = on;
    }
    applyLineState(line5V, on);
}

void PowerDockbusControlWidget::setVoltage3V(const QString &text)
{
    // While the line is off the text is replaced by an empty one, so a caller may pass every
    // measured value without checking the state first.
    line3V.voltage->setText(line3VState ? text : QString());
}

void PowerDockbusControlWidget::setCurrent3V(const QString &text)
{
    line3V.current->setText(line3VState ? text : QString());
}

void PowerDockbusControlWidget::setVoltage5V(const QString &text)
{
    line5V.voltage->setText(line5VState ? text : QString());
}

void PowerDockbusControlWidget::setCurrent5V(const QString &text)
{
    line5V.current->setText(line5VState ? text : QString());
}

// Blanks the values but leaves the line states alone, so the next value passed for a line that is
// on appears again.
void PowerDockbusControlWidget::clearMeasurements()
{
    line3V.current->clear();
    line5V.current->clear();
    line3V.voltage->clear();
    line5V.voltage->clear();
}

// The request is the opposite of the state passed in: checked false asks for true. The switch
// itself is not changed here; that waits for setLine3VState.
void PowerDockbusControlWidget::slotSwitchLine3VClick(bool checked)
{
    toggleSwitch_line3V->setToolTip(checked ? QStringLiteral("Turn Off")
                                            : QStringLiteral("Turn On"));
    // The output id is 0 until setLine3VOutput has been called, so the owner must assign it before
    // clicks can name the right line.
    emit signalSwitchLine3VClicked(!checked, line3VOutput);
    emit signalBlockSignals(true);
}

// Works as the 3.3 V slot does, but sends the id given to setLine5VOutput.
void PowerDockbusControlWidget::slotSwitchLine5VClick(bool checked)
{
    toggleSwitch_line5V->setToolTip(checked ? QStringLiteral("Turn Off")
                                            : QStringLiteral("Turn On"));
    emit signalSwitchLine5VClicked(!checked, line5VOutput);
    emit signalBlockSignals(true);
}

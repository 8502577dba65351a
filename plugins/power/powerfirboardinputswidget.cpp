/*
 * Lays out three sections of read-only rows (power source, battery, temperature) and fills them
 * from decoded readings. The constructor builds each section with addSection() and its rows with
 * addRow(), keeping the value labels that slotUpdateMonitoringData() later writes to. Two notes
 * above the sections tell why values may be missing or old, and an overlay covers the page when no
 * known module is there. An empty label means that nothing has been read, while "-" means that a
 * reading came but the value does not apply.
 */
#include "powerfirboardinputswidget.h"

#include "powermonitoringoffnote.h"
#include "powerreadingsstoppednote.h"
#include "utilshidingwidget.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kRowTitleMinWidth = 117;
const QString kUnknownPowerModule = QStringLiteral("Unknown power module.");
// Battery voltages below this count as no battery; exactly 0.5 V counts as connected.
constexpr float kBatteryPresentVolts = 0.5f;

// Gives four decimals and always a decimal point, whatever the system's language, because
// QString::number() uses the C locale: 3.3 becomes "3.3000".
QString fixed4(float value)
{
    return QString::number(double(value), 'f', 4);
}
} // namespace

PowerFirboardInputsWidget::PowerFirboardInputsWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    resize(461, 600);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("frame_widget_border"));
    border->setFrameShape(QFrame::StyledPanel);
    border->setFrameShadow(QFrame::Raised);
    // Dynamic properties like these are not read in this class; a style sheet can select widgets
    // by them, so their names and values must match its rules.
    border->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    border->setProperty("background-color", QStringLiteral("gray_level1"));
    outer->addWidget(border);
    auto *sections = new QVBoxLayout(border);
    sections->setSpacing(4);
    // Both notes sit in the layout above the sections, so a hidden one takes up no room and a
    // shown one pushes the sections down.
    note_monitoringOff = new PowerMonitoringOffNote(border);
    sections->addWidget(note_monitoringOff);
    note_readingsStopped = new PowerReadingsStoppedNote(border);
    sections->addWidget(note_readingsStopped);

    QFormLayout *source
            = addSection(sections, QStringLiteral("powerSource"), QStringLiteral("Power Source"),
                         QStringLiteral("label_powerSource"), QStringLiteral("line"));
    source->setObjectName(QStringLiteral("formLayout"));
    label_activePowerSource = addRow(source, QStringLiteral("label_titleActivePowerSource"),
                                     QStringLiteral("Active Power Source:"),
                                     QStringLiteral("Source of power for BRISKTAP device"),
                                     QStringLiteral("label_activePowerSource"));
    // Replaces the minimum of 170 that addRow() gave this label, since it holds a name instead of
    // a number; the upper limit keeps it from stretching the row.
    label_activePowerSource->setMinimumWidth(0);
    label_activePowerSource->setMaximumWidth(230);
    label_activeSourceVoltage = addRow(source, QStringLiteral("label_titleActiveSourceVoltage"),
                                       QStringLiteral("Voltage (V):"),
                                       QStringLiteral("Voltage provided by active power source"),
                                       QStringLiteral("label_activeSourceVoltage"));
    label_activeSourceCurrent = addRow(source, QStringLiteral("label_titleActiveSourceCurrent"),
                                       QStringLiteral("Current (mA):"),
                                       QStringLiteral("Current provided by active power source"),
                                       QStringLiteral("label_activeSourceCurrent"));
    label_activeSourcePower = addRow(source, QStringLiteral("label_titleActiveSourcePower"),
                                     QStringLiteral("Power (W):"),
                                     QStringLiteral("Power provided by active power source"),
                                     QStringLiteral("label_activeSourcePower"));

    QFormLayout *battery
            = addSection(sections, QStringLiteral("battery"), QStringLiteral("Battery"),
                         QStringLiteral("label_battery"), QStringLiteral("line_2"));
    battery->setObjectName(QStringLiteral("formLayout_2"));
    label_battConnectionStatus
            = addRow(battery, QStringLiteral("label_titleBattConnectionStatus"),
                     QStringLiteral("Connection Status:"), QStringLiteral("Battery connected"),
                     QStringLiteral("label_battConnectionStatus"));
    label_battChargingStatus = addRow(battery, QStringLiteral("label_titleBattChargingStatus"),
                                      QStringLiteral("Charging Status:"), QString(),
                                      QStringLiteral("label_battChargingStatus"));
    label_battVoltage = addRow(battery, QStringLiteral("label_titleBattVoltage"),
                               QStringLiteral("Voltage (V):"), QString(),
                               QStringLiteral("label_battVoltage"));
    label_battCurrent = addRow(battery, QStringLiteral("label_titleBattCurrent"),
                               QStringLiteral("Current (mA):"), QString(),
                               QStringLiteral("label_battCurrent"));

    QFormLayout *temperature
            = addSection(sections, QStringLiteral("temperature"), QStringLiteral("Temperature"),
                         QStringLiteral("label_temp"), QStringLiteral("line_3"));
    temperature->setObjectName(QStringLiteral("formLayout_3"));
    label_temperature = addRow(temperature, QStringLiteral("label_titleTemp"),
                               QStringLiteral("Temperature (\u00B0C):"),
                               QStringLiteral("Power Module temperature"),
                               QStringLiteral("label_temperature"));
    // Takes up spare height, so the sections stay together at the top.
    sections->addStretch();

    // Must follow the rows above, because it uses all nine value labels.
    clearMonitoringData();
    setObjectName(QStringLiteral("Inputs"));
    // Made after the bordered frame and outside the layout, so it lies on top of the frame instead
    // of beside it. The explicit hide() keeps it from appearing together with the page when the
    // page is shown.
    overlay = new UtilsHidingWidget(this);
    overlay->SetInfoText(kUnknownPowerModule);
    overlay->hide();
}

void PowerFirboardInputsWidget::setMonitoringOffNoteVisible(bool visible)
{
    note_monitoringOff->setVisible(visible);
}

// The time is passed on unchanged and is invalid when nothing has been read yet or the probe has
// gone since.
void PowerFirboardInputsWidget::showReadingsStopped(const QString &reason, const QTime &lastReading)
{
    note_readingsStopped->showStopped(reason, lastReading);
}

void PowerFirboardInputsWidget::hideReadingsStopped()
{
    note_readingsStopped->hide();
}

PowerFirboardInputsWidget::~PowerFirboardInputsWidget()
{
    overlay->deleteLater();
}

// Adds a centred title, a line and a framed form to the layout, and returns the empty form for
// addRow() to fill. The suffix names the containers: "battery" gives frame_battery and
// widget_battery.
QFormLayout *PowerFirboardInputsWidget::addSection(QVBoxLayout *layout, const QString &suffix,
                                                   const QString &title, const QString &titleName,
                                                   const QString &lineName)
{
    // The layout must already be installed on a widget, since that widget becomes the parent of
    // everything made here.
    QWidget *owner = layout->parentWidget();
    auto *titleLabel = new QLabel(title, owner);
    titleLabel->setObjectName(titleName);
    titleLabel->setEnabled(false);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setProperty("title", true);
    auto *line = new QFrame(owner);
    line->setObjectName(lineName);
    line->setFrameShape(QFrame::HLine);
    line->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    line->setProperty("frame-type", QStringLiteral("line-horizontal"));
    auto *frame = new QFrame(owner);
    frame->setObjectName(QStringLiteral("frame_") + suffix);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto *frameLayout = new QHBoxLayout(frame);
    auto *inner = new QWidget(frame);
    inner->setObjectName(QStringLiteral("widget_") + suffix);
    inner->setMinimumWidth(360);
    // Equal stretches on both sides keep the inner widget centred. With its minimum width of 360
    // the forms start out alike in every section.
    frameLayout->addStretch();
    frameLayout->addWidget(inner);
    frameLayout->addStretch();
    layout->addWidget(titleLabel);
    layout->addWidget(line);
    layout->addSpacing(8);
    layout->addWidget(frame);
    auto *form = new QFormLayout(inner);
    form->setHorizontalSpacing(12);
    return form;
}

// Adds one title and value pair and returns the value label, which starts empty. The caller has to
// keep the pointer, as it is the only one handed out; the title is remembered in rowTitles for
// showEvent().
QLabel *PowerFirboardInputsWidget::addRow(QFormLayout *form, const QString &titleName,
                                          const QString &title, const QString &toolTip,
                                          const QString &valueName)
{
    QWidget *owner = form->parentWidget();
    auto *titleLabel = new QLabel(title, owner);
    titleLabel->setObjectName(titleName);
    titleLabel->setToolTip(toolTip);
    titleLabel->setEnabled(false);
    // Only a starting width; showEvent() raises it when a title needs more.
    titleLabel->setMinimumWidth(kRowTitleMinWidth);
    titleLabel->setProperty("title", true);
    rowTitles.append(titleLabel);
    auto *value = new QLabel(owner);
    value->setObjectName(valueName);
    value->setMinimumWidth(170);
    value->setProperty("power-object-type", QStringLiteral("measure"));
    form->addRow(titleLabel, value);
    return value;
}

// Gives all titles the width of the widest one, but at least 117: hints of 95, 140 and 120 make
// every title at least 140 wide. The search starts from the constant at each show, so the columns
// can also become narrower again after a font change.
void PowerFirboardInputsWidget::showEvent(QShowEvent *event)
{
    // Measured once the style sheet's font is in effect.
    int width = kRowTitleMinWidth;
    for (QLabel *title : std::as_const(rowTitles))
        width = std::max(width, title->sizeHint().width());
    for (QLabel *title : std::as_const(rowTitles))
        title->setMinimumWidth(width);
    QWidget::showEvent(event);
}

// Empties the values only; the titles and both notes stay as they are.
void PowerFirboardInputsWidget::clearMonitoringData()
{
    for (QLabel *label :
         {label_activeSourceCurrent, label_activeSourceVoltage, label_activeSourcePower,
          label_activePowerSource, label_battChargingStatus, label_battConnectionStatus,
          label_battCurrent, label_battVoltage, label_temperature})
        label->clear();
}

// Covering the page does not clear it. The driver calls clearMonitoringData() first, so old values
// don't come back when the page is uncovered.
void PowerFirboardInputsWidget::setControlsEnabled(bool enabled)
{
    overlay->setVisible(!enabled);
    setEnabled(enabled);
}

// Writes all nine value labels on each call, so nothing from an earlier reading is left beside
// newer values.
void PowerFirboardInputsWidget::slotUpdateMonitoringData(TMonitoringData m)
{
    QString name = QStringLiteral("Not powered");
    bool found = true;
    float volts = 0.0f;
    float amps = 0.0f;
    // Several bits may be set at once, and the first match wins: external, then USB, then battery.
    // A value of 0x6, for instance, shows USB with the USB voltage and current.
    if (m.ActivePowerSources & 0x1) {
        name = QStringLiteral("External");
        volts = m.ExternalVoltage;
        amps = m.ExternalCurrent;
    } else if (m.ActivePowerSources & 0x2) {
        name = QStringLiteral("USB");
        volts = m.UsbVoltage;
        amps = m.UsbCurrent;
    } else if (m.ActivePowerSources & 0x4) {
        name = QStringLiteral("Battery");
        volts = m.BatteryVoltage;
        amps = m.BatteryCurrent;
    } else {
        found = false;
    }
    // The flag, not the numbers, decides between values and dashes, so an active source that
    // measures 0 still shows "0.0000".
    if (found) {
        // Currents arrive in amperes and are shown in milliamperes, while the power uses the
        // unscaled value: 5 V and 0.25 A give "250.0000" mA and "1.2500" W.
        label_activeSourceCurrent->setText(fixed4(amps * 1000.0f));
        label_activeSourceVoltage->setText(fixed4(volts));
        label_activeSourcePower->setText(fixed4(volts * amps));
    } else {
        label_activeSourceCurrent->setText(QStringLiteral("-"));
        label_activeSourceVoltage->setText(QStringLiteral("-"));
        label_activeSourcePower->setText(QStringLiteral("-"));
    }
    label_activePowerSource->setText(name);

    // The battery section goes by the measured voltage alone and not by the source bits, so a
    // battery is also shown as connected while USB powers the probe.
    if (m.BatteryVoltage < kBatteryPresentVolts) {
        label_battConnectionStatus->setText(QStringLiteral("Not connected"));
        label_battChargingStatus->setText(QStringLiteral("-"));
        label_battCurrent->setText(QStringLiteral("-"));
        label_battVoltage->setText(QStringLiteral("-"));
    } else {
        label_battConnectionStatus->setText(QStringLiteral("Connected"));
        // A positive current flows out of the battery. The label below keeps the sign: -0.2 A
        // reads as "Charging" with about -200 mA.
        label_battChargingStatus->setText(m.BatteryCurrent > 0.0f ? QStringLiteral("Discharging")
                                                                  : QStringLiteral("Charging"));
        label_battCurrent->setText(fixed4(m.BatteryCurrent * 1000.0f));
        label_battVoltage->setText(fixed4(m.BatteryVoltage));
    }
    // The temperature does not depend on a source or a battery, so it is written for every
    // reading.
    label_temperature->setText(fixed4(m.Temperature));
}

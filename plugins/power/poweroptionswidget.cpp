/*
 * Lets the user edit the monitoring options and passes each finished edit to a PowerOptionsData
 * object, which stores and announces it. The constructor fills the fields, loads the stored
 * options into them and connects the fields last, so restoring the values is not mistaken for user
 * input. After that, data flows one way, from field to options object: a change made directly on
 * that object does not show up here. A combo box's index serves as its value, 0 for off and 1 for
 * on.
 */
#include "poweroptionswidget.h"

#include "poweroptionsdata.h"
#include "utilsmisc.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
QLabel *titleLabel(const QString &name, const QString &text, const QString &toolTip,
                   QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setToolTip(toolTip);
    // The label is drawn in its disabled state; the field beside it is a separate widget and stays
    // usable.
    label->setEnabled(false);
    label->setProperty("title", true);
    // A label without a tool tip, such as the threshold one, keeps its natural height.
    if (!toolTip.isEmpty())
        label->setMinimumHeight(21);
    return label;
}

// Replaces the box's entries in the map's key order, which puts "Disabled" at index 0 and
// "Enabled" at index 1.
void fill(QComboBox *box, const QMap<QString, int> &choices)
{
    // Clearing a box moves its index to -1 and the first new entry moves it to 0. Unblocked, a
    // connected slot would pass on the -1, which the setters count as enabled because it is not 0.
    const QSignalBlocker blocker(box);
    box->clear();
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        box->addItem(it.key(), it.value());
}
} // namespace

// Builds the form, then fills, loads and connects, in that order. The options object has no
// parent, so the destructor deletes it.
PowerOptionsWidget::PowerOptionsWidget(QWidget *parent)
    : QWidget(parent)
    , optionsData(new PowerOptionsData(nullptr))
{
    setWindowTitle(QStringLiteral("Form"));
    setObjectName(QStringLiteral("Options"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("frame_widget_border"));
    border->setFrameShape(QFrame::StyledPanel);
    border->setFrameShadow(QFrame::Raised);
    border->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    outer->addWidget(border);
    auto *borderLayout = new QVBoxLayout(border);
    borderLayout->setContentsMargins(40, 20, 40, 0);
    auto *frame = new QFrame(border);
    frame->setObjectName(QStringLiteral("frame_options"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    borderLayout->addWidget(frame);
    borderLayout->addStretch();
    auto *frameLayout = new QHBoxLayout(frame);
    auto *options = new QWidget(frame);
    options->setObjectName(QStringLiteral("widget_options"));
    options->setMinimumWidth(360);
    frameLayout->addWidget(options);
    frameLayout->addStretch();
    auto *form = new QFormLayout(options);

    comboBox_monitoringEnabled = new QComboBox(options);
    comboBox_monitoringEnabled->setObjectName(QStringLiteral("comboBox_monitoringEnabled"));
    doubleSpinBox_monitoringPeriod = new QDoubleSpinBox(options);
    doubleSpinBox_monitoringPeriod->setObjectName(QStringLiteral("doubleSpinBox_monitoringPeriod"));
    // With no decimals the field holds whole seconds, which makes the later conversion to int
    // exact.
    doubleSpinBox_monitoringPeriod->setDecimals(0);
    // The limits are those the options object enforces, so a value accepted here is not altered
    // there.
    doubleSpinBox_monitoringPeriod->setRange(PowerOptionsData::kMinimumPeriod,
                                             PowerOptionsData::kMaximumPeriod);
    comboBox_thresholdNotifications = new QComboBox(options);
    comboBox_thresholdNotifications->setObjectName(
            QStringLiteral("comboBox_thresholdNotifications"));
    form->addRow(titleLabel(QStringLiteral("label_titleMonitoring"), QStringLiteral("Monitoring:"),
                            QStringLiteral("Receive info from Power Module "), options),
                 comboBox_monitoringEnabled);
    form->addRow(titleLabel(QStringLiteral("label_titleMonitoringPeriod"),
                            QStringLiteral("Monitoring Period (s):"),
                            QStringLiteral("Interval between received info packages"), options),
                 doubleSpinBox_monitoringPeriod);
    form->addRow(titleLabel(QStringLiteral("label_titleNotifications"),
                            QStringLiteral("Threshold Notifications:"), QString(), options),
                 comboBox_thresholdNotifications);

    // Runs once the three rows are in place, as it is handed their common container.
    UtilsMisc::NameFieldsByTheirLabels(options);

    fill(comboBox_monitoringEnabled, optionsData->getMonitoringEnabledChoices());
    fill(comboBox_thresholdNotifications, optionsData->getThresholdNotificationChoices());
    // The signals of this load find no outside listener, since the object is reachable from
    // outside only after construction. Whoever connects later must read the getters or call
    // loadOptions() again.
    optionsData->loadOptions();
    comboBox_monitoringEnabled->setCurrentIndex(optionsData->getMonitoringEnabled() ? 1 : 0);
    comboBox_thresholdNotifications->setCurrentIndex(
            optionsData->getThresholdNotificationEnabled() ? 1 : 0);
    {
        // Keeps the restored period from being reported as a change.
        const QSignalBlocker blocker(doubleSpinBox_monitoringPeriod);
        doubleSpinBox_monitoringPeriod->setValue(optionsData->getMonitoringPeriod());
    }
    connect(comboBox_monitoringEnabled, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PowerOptionsWidget::on_comboBox_monitoringEnabled_currentIndexChanged);
    // This signal comes on Enter or when the field loses focus, so typing 45 does not first save
    // and announce 4. Enter on an unchanged value saves and announces it again.
    connect(doubleSpinBox_monitoringPeriod, &QDoubleSpinBox::editingFinished, this,
            &PowerOptionsWidget::on_doubleSpinBox_monitoringPeriod_editingFinished);
    connect(comboBox_thresholdNotifications, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PowerOptionsWidget::on_comboBox_thresholdNotifications_currentIndexChanged);
}

PowerOptionsWidget::~PowerOptionsWidget()
{
    // Must come before the delete, as it writes the values the object holds.
    optionsData->saveOptions();
    delete optionsData;
}

void PowerOptionsWidget::on_comboBox_monitoringEnabled_currentIndexChanged(int index)
{
    // The index can stand in for the value because the choices are sorted with 0 first and 1
    // second.
    optionsData->setMonitoringEnabled(index);
}

void PowerOptionsWidget::on_doubleSpinBox_monitoringPeriod_editingFinished()
{
    optionsData->setMonitoringPeriod(int(doubleSpinBox_monitoringPeriod->value()));
}

void PowerOptionsWidget::on_comboBox_thresholdNotifications_currentIndexChanged(int index)
{
    optionsData->setThresholdNotificationEnabled(index);
}

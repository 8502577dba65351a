/*
 * Lays out the row and turns its two inputs into signals. An accepted dialog value goes through
 * slotValueChanged, which updates the label and the remembered text and emits the request with the
 * row's channel. A click on the switch only emits requests; switch and label follow when
 * slotSetSwitchState is called with the reported state. lastValueText links both paths: it holds
 * the number to show again when the output comes on.
 */
#include "powerswitchwidget.h"

#include "utilsdialog.h"
#include "utilstoggleswitch.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
const QString kOff = QStringLiteral("OFF");
} // namespace

PowerSwitchWidget::PowerSwitchWidget(QWidget *parent, const PowerSwitchSettings &settings)
    : QFrame(parent)
    , settings(settings)
    , label_value(new QLabel(QStringLiteral("TEXT"), this))
    , toolButton_changeValue(new QToolButton(this))
    , switchButton(new UtilsToggleSwitch(this))
{
    setObjectName(QStringLiteral("PowerSwitchWidget"));
    setWindowTitle(QStringLiteral("Form"));
    setMaximumWidth(300);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_value->setObjectName(QStringLiteral("label_value"));
    label_value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_value->setToolTip(QStringLiteral("Last value that has been set"));
    label_value->setProperty("power-object-type", QStringLiteral("measure"));
    toolButton_changeValue->setObjectName(QStringLiteral("toolButton_changeValue"));
    toolButton_changeValue->setMinimumWidth(90);
    toolButton_changeValue->setMaximumWidth(300);
    switchButton->setObjectName(QStringLiteral("toggleSwitch"));
    switchButton->setFixedSize(35, 18);
    switchButton->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    layout->addWidget(label_value);
    layout->addWidget(toolButton_changeValue);
    layout->addWidget(switchButton);
    connect(toolButton_changeValue, &QToolButton::clicked, this,
            &PowerSwitchWidget::on_toolButton_changeValue_clicked);

    label_value->hide();
    // A click must not move the switch: it changes in slotSetSwitchState, once a state is reported
    // back.
    switchButton->toggleOnMouseClick(false);
    toolButton_changeValue->setText(settings.buttonText);
    connect(switchButton, &UtilsToggleSwitch::clicked, this, &PowerSwitchWidget::slotSwitchClicked);
    switchButton->setChecked(false);
    setValueText(kOff);
}

PowerSwitchWidget::~PowerSwitchWidget() = default;

QString PowerSwitchWidget::threeDecimals(double value)
{
    return QString::number(value, 'f', 3);
}

// Leaves the label alone: a value of 3.3 is stored as 3.300 and shown at the next
// slotSetSwitchState(true). Until this call, setLastValueText or an accepted value supplies one,
// an on state has no number to show.
void PowerSwitchWidget::setValueRange(double value, double minimum, double maximum, double step)
{
    range = Range{value, minimum, maximum, step};
    lastValueText = threeDecimals(value);
}

void PowerSwitchWidget::setButtonText(const QString &text)
{
    toolButton_changeValue->setText(text);
}

void PowerSwitchWidget::setButtonToolTip(const QString &text)
{
    toolButton_changeValue->setToolTip(text);
}

void PowerSwitchWidget::setButtonEnabled(bool enabled)
{
    toolButton_changeValue->setEnabled(enabled);
}

void PowerSwitchWidget::setSwitchVisible(bool visible)
{
    switchButton->setVisible(visible);
}

void PowerSwitchWidget::setValueLabelVisible(bool visible)
{
    label_value->setVisible(visible);
}

// OFF is matched by its exact text: it gets no unit and greys the label. Other text gets a space
// and the unit, so 3.300 with unit V reads 3.300 V.
void PowerSwitchWidget::setValueText(const QString &text)
{
    label_value->setEnabled(text != kOff);
    label_value->setText(text == kOff ? text : text + QLatin1Char(' ') + settings.unit);
}

void PowerSwitchWidget::on_toolButton_changeValue_clicked()
{
    auto *dialog = new UtilsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMessage(settings.message);
    dialog->getAcceptButton()->setText(QStringLiteral("ACCEPT"));
    dialog->enableAcceptButton(false);
    // -1: no preset, the dialog presets only values above 0.
    QDoubleSpinBox *spinBox = dialog->addSpinBox(-1, range.minimum, range.maximum);
    spinBox->setDecimals(settings.decimals);
    spinBox->setSingleStep(range.step);
    spinBox->setMinimumWidth(100);
    connect(dialog, qOverload<double>(&UtilsDialog::accepted), this,
            &PowerSwitchWidget::slotValueChanged);
    dialog->show();
}

void PowerSwitchWidget::slotValueChanged(double newValue)
{
    // With decimals 2, an accepted 3.3 is shown as 3.30 now and remembered as 3.300 for the next
    // on state.
    lastValueText = threeDecimals(newValue);
    setValueText(QString::number(newValue, 'f', settings.decimals));
    emit signalValueChanged(newValue, settings.channel);
}

void PowerSwitchWidget::slotSwitchClicked(bool checked)
{
    // The switch has not moved, so the opposite of its state is requested: unchecked asks for on.
    // The request goes out first, because the page's signals are blocked after it.
    emit signalSwitchClicked(!checked, settings.channel);
    emit signalBlockSignals(true);
}

void PowerSwitchWidget::slotSetSwitchState(bool newState)
{
    switchButton->setChecked(newState);
    setValueText(newState ? lastValueText : kOff);
}

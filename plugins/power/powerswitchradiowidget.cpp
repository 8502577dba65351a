/*
 * Opens the radio-button dialog of a row; the accepted number goes into the base class's
 * slotValueChanged, so value text, remembered value and request follow the same path as with a
 * spin box.
 */
#include "powerswitchradiowidget.h"

#include "utilsdialog.h"

#include <QToolButton>

PowerSwitchRadioWidget::PowerSwitchRadioWidget(QWidget *parent,
                                               const PowerSwitchSettings &settings,
                                               const QStringList &choices)
    : PowerSwitchWidget(parent, settings)
    , choices(choices)
{
}

void PowerSwitchRadioWidget::on_toolButton_changeValue_clicked()
{
    auto *dialog = new UtilsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMessage(settings.message);
    dialog->getAcceptButton()->setText(QStringLiteral("ACCEPT"));
    dialog->enableAcceptButton(false);
    // No current choice: nothing starts checked.
    dialog->addRadioButtonGroup(choices, settings.unit, QString());
    // The double overload carries the chosen value; QDialog's own accepted() has none.
    connect(dialog, qOverload<double>(&UtilsDialog::accepted), this,
            &PowerSwitchWidget::slotValueChanged);
    dialog->show();
}

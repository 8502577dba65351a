/*
 * Builds a centred column of labelled boxes from an option set and writes each choice back to it.
 * setOptions is the way in: it removes the rows of the previous set, then builds new ones. The
 * object name of a box carries the option name from buildRows to slotOptionsChanged, which uses it
 * as the key.
 */
#include "targetoptionsform.h"

#include "suiteformparts.h"
#include "targetoptions.h"
#include "utilshelpcontextmenu.h"
#include "utilsmisc.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TargetOptionsForm::TargetOptionsForm(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TargetOptionsForm"));
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 12, 0, 0);

    label_optionsGroupName = SuiteFormParts::sectionTitle(this, "label_optionsGroupName",
                                                          QStringLiteral("TextLabel"));
    verticalLayout->addWidget(label_optionsGroupName);
    verticalLayout->addWidget(SuiteFormParts::delimiterLine(this, "line"));
    verticalLayout->addSpacerItem(new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addStretch(1);
    widget_optionsGroup = new QWidget(this);
    widget_optionsGroup->setObjectName(QStringLiteral("widget_optionsGroup"));
    widget_optionsGroup->setMinimumWidth(340);
    formLayout = new QFormLayout(widget_optionsGroup);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout->setHorizontalSpacing(12);
    formLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addWidget(widget_optionsGroup);
    horizontalLayout->addStretch(1);
    verticalLayout->addLayout(horizontalLayout);
}

QString TargetOptionsForm::helpAnchor(const QString &optionName)
{
    return QStringLiteral("brisktap_suite.htm#")
            + optionName.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

// A null set leaves an empty title and no rows.
void TargetOptionsForm::setOptions(TargetOptions *set)
{
    options = set;
    label_optionsGroupName->setText(set ? set->getOptionGroupName() : QString());
    clearRows();
    buildRows();
}

void TargetOptionsForm::clearRows()
{
    // Whole rows are taken out: a form layout keeps an emptied row otherwise.
    while (formLayout->rowCount() > 0) {
        // takeRow hands the row's items over without deleting them, so items and widgets are freed
        // here.
        const QFormLayout::TakeRowResult row = formLayout->takeRow(0);
        for (QLayoutItem *item : {row.labelItem, row.fieldItem}) {
            if (!item)
                continue;
            if (QWidget *widget = item->widget()) {
                // Hidden at once: the rows of the next set take the place before the event
                // loop deletes these.
                widget->hide();
                widget->deleteLater();
            }
            // A layout item does not own its widget, so deleting it now leaves the widget alive
            // for the event loop to delete.
            delete item;
        }
    }
    // The entries are guarded pointers; clearing the list deletes no menu.
    helpMenus.clear();
}

void TargetOptionsForm::buildRows()
{
    if (!options)
        return;
    UtilsMisc misc;
    const QStringList names = options->getAllAvailableOptions();
    for (const QString &name : names) {
        auto *label = new QLabel(name + QStringLiteral(":"), widget_optionsGroup);
        // Read here, so a width given to setLabelWidth later shows only in rows built after it.
        label->setMinimumWidth(labelWidth);
        misc.SetProperty(label, "title", true);

        auto *box = new QComboBox(widget_optionsGroup);
        const QStringList values = options->getAllValuesForOption(name);
        box->addItems(values);
        // slotOptionsChanged finds the option by this name, so it must stay exactly the option's
        // name.
        box->setObjectName(name);
        // The box is not editable, so a value missing from the list selects nothing new and the
        // first entry stays shown.
        box->setCurrentText(options->getStringValue(name));
        box->setToolTip(options->getInfo(name));
        helpMenus.append(new UtilsHelpContextMenu(box, helpAnchor(name)));
        // A single value is shown but cannot be changed.
        box->setEnabled(values.size() != 1);
        UtilsMisc::LabelControl(label, box);
        formLayout->addRow(label, box);
        // Connected after the current value was set, so building the rows writes nothing.
        connect(box, &QComboBox::currentTextChanged, this, &TargetOptionsForm::slotOptionsChanged);
    }
}

// sender() is null when the slot is called directly instead of through a signal, and then there is
// no box to name the option.
void TargetOptionsForm::slotOptionsChanged(QString value)
{
    // A row of a set the engine has replaced changes nothing.
    if (!options || !sender())
        return;
    options->setValue(sender()->objectName(), value);
}

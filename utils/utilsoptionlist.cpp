/*
 * Owns a set of options and builds a form in which each gets a row, its combo box filled from the
 * option's choices. Options have to be added before createGraphicInterface, since a form shows the
 * list as it stood when built. From then on a changed combo box text goes to slotChangeSelected,
 * which finds the value by that text; a later change made in the option itself is not carried back
 * to the combo box.
 */
#include "utilsoptionlist.h"

#include "utilsmisc.h"
#include "utilsoption.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QWidget>

namespace {
constexpr int kMinimumWidth = 260;
constexpr int kVerticalSpacing = 6;
constexpr int kHorizontalSpacing = 12;
} // namespace

UtilsOptionList::UtilsOptionList()
    : QObject(nullptr)
{ }

UtilsOptionList::~UtilsOptionList()
{
    qDeleteAll(options);
}

UtilsOption *UtilsOptionList::addOption(const QString &name)
{
    auto *option = new UtilsOption(name);
    options.append(option);
    lastAdded = option;
    return option;
}

QWidget *UtilsOptionList::createGraphicInterface(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *grid = new QGridLayout(widget);
    widget->setMinimumWidth(kMinimumWidth);
    grid->setVerticalSpacing(kVerticalSpacing);
    grid->setHorizontalSpacing(kHorizontalSpacing);
    for (int row = 0; row < options.size(); ++row) {
        UtilsOption *option = options.at(row);
        auto *label = new QLabel(option->getName() + QLatin1Char(':'), widget);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        label->setProperty("title", true);
        auto *combo = new QComboBox(widget);
        combo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        combo->style()->unpolish(combo);
        combo->style()->polish(combo);
        combo->addItems(option->getItems().values());
        // Set before the connection below, so the initial choice is not written back. If the
        // option's value is 5 and no choice has it, the name is empty, the box stays on its first
        // entry and the option keeps 5.
        combo->setCurrentText(option->getSelectedItemName());
        // The option is the context: deleting it cuts the link.
        QObject::connect(combo, &QComboBox::currentTextChanged, option,
                         [option](const QString &text) { option->slotChangeSelected(text); });
        UtilsMisc::LabelControl(label, combo);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
    }
    return widget;
}

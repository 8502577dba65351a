#include "utilsoption.h"

UtilsOption::UtilsOption(const QString &name_)
    : QObject(nullptr)
    , name(name_)
{ }

void UtilsOption::addItem(quint16 value, const QString &text)
{
    items.insert(value, text);
}

QString UtilsOption::getSelectedItemName() const
{
    return items.value(selected);
}

void UtilsOption::selectItemByValue(quint16 value)
{
    selected = value;
}

void UtilsOption::selectItemByName(const QString &text)
{
    // The map runs in ascending order, so the first match is the smallest value.
    selected = items.key(text, 0);
}

void UtilsOption::slotChangeSelected(const QString &text)
{
    selectItemByName(text);
}

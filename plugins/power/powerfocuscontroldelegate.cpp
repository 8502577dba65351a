/*
 * Removes the focus flag from each cell's style options.
 */
#include "powerfocuscontroldelegate.h"

PowerFocusControlDelegate::PowerFocusControlDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

void PowerFocusControlDelegate::initStyleOption(QStyleOptionViewItem *option,
                                                const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The other state bits, such as selection, stay as they were.
    option->state &= ~QStyle::State_HasFocus;
}

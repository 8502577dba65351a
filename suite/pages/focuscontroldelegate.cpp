/*
 * Takes the focus flag out of a cell's style option before it is painted.
 */
#include "focuscontroldelegate.h"

FocusControlDelegate::FocusControlDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void FocusControlDelegate::initStyleOption(QStyleOptionViewItem *option,
                                           const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Clears this one bit; the selection bit stays, so selected cells still show.
    option->state &= ~QStyle::State_HasFocus;
}

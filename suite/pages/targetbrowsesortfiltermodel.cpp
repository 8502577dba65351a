/*
 * Compares cells by value when both parse as numbers, and labels rows by their place on screen.
 */
#include "targetbrowsesortfiltermodel.h"

QVariant TargetBrowseSortFilterModel::headerData(int section, Qt::Orientation orientation,
                                                 int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    // The base class would ask the source model for its row number, and the labels would be
    // shuffled after a sort.
    if (role == Qt::DisplayRole && orientation == Qt::Vertical)
        return section + 1;
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool TargetBrowseSortFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    bool leftIsNumber = false;
    bool rightIsNumber = false;
    const double leftValue = sourceModel()->data(left).toString().toDouble(&leftIsNumber);
    const double rightValue = sourceModel()->data(right).toString().toDouble(&rightIsNumber);
    if (leftIsNumber && rightIsNumber)
        return leftValue < rightValue;
    // An empty cell is no number, so "256" against "" is compared as text.
    return QSortFilterProxyModel::lessThan(left, right);
}

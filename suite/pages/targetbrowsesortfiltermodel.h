#pragma once

#include <QSortFilterProxyModel>

// Sorts the MCU table: cells that both read as numbers by value (256 before 1024), others as
// text. The vertical header counts the rows as shown, from 1 at the top.
class TargetBrowseSortFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    TargetBrowseSortFilterModel() = default;

    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

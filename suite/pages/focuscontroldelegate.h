#pragma once

#include <QStyledItemDelegate>

// Draws the cells of a table without the focus frame around the current cell.
class FocusControlDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FocusControlDelegate(QObject *parent);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

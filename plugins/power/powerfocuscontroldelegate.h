#pragma once

#include <QStyledItemDelegate>

// Draws the notification log's cells without the focus frame around the current cell. The
// plug-in keeps its own copy: it links only the utilities, not the suite's pages.
class PowerFocusControlDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PowerFocusControlDelegate(QObject *parent);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

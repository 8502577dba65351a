#pragma once

// What a file dialog of the widget kind cuts of its file list: every column whose width is less
// than its header's or its rows' texts need, or that lies partly behind the list's right edge.

#include <QFileDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

namespace FileDialogColumns {

// The dialog's file list, or nullptr (a native dialog has none).
inline QTreeView *fileList(QFileDialog *dialog)
{
    return dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
}

// One line per cut column: its name, width, position, the room and the width it needs.
inline QStringList cutColumns(QTreeView *view)
{
    QStringList found;
    QHeaderView *header = view->header();
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const QString name = view->model()->headerData(column, Qt::Horizontal).toString();
        const int needed = qMax(header->sectionSizeHint(column),
                                static_cast<QAbstractItemView *>(view)->sizeHintForColumn(column));
        const int left = header->sectionViewportPosition(column);
        const int width = header->sectionSize(column);
        const int room = header->viewport()->width();
        if (width < needed || left < 0 || left + width > room)
            found << QStringLiteral("%1: %2 px at %3 of %4 px, needs %5 px")
                             .arg(name)
                             .arg(width)
                             .arg(left)
                             .arg(room)
                             .arg(needed);
    }
    return found;
}

} // namespace FileDialogColumns

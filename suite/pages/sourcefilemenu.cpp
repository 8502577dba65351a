/*
 * Builds a three-entry menu on the stack, connects each entry straight to a slot of the source
 * file, and waits until the menu closes.
 */
#include "sourcefilemenu.h"

#include "utilssourcefile.h"

#include <QMenu>

void SourceFileMenu::exec(UtilsSourceFile *sourceFile, QWidget *anchor, const QPoint &position,
                          bool removeEnabled)
{
    if (!sourceFile)
        return;
    QMenu menu(QStringLiteral("Context menu"), anchor);
    QObject::connect(menu.addAction(QStringLiteral("Copy File Name")), &QAction::triggered,
                     sourceFile, &UtilsSourceFile::slotCopyFileName);
    QObject::connect(menu.addAction(QStringLiteral("Copy Full Path")), &QAction::triggered,
                     sourceFile, &UtilsSourceFile::slotCopyAbsolutePath);
    QAction *remove = menu.addAction(QStringLiteral("Remove File"));
    QObject::connect(remove, &QAction::triggered, sourceFile, &UtilsSourceFile::slotRemoveFile);
    // Greyed out rather than left out: a disabled action cannot trigger, so slotRemoveFile is
    // never reached from here while removal is barred.
    remove->setEnabled(removeEnabled);
    menu.exec(anchor->mapToGlobal(position));
}

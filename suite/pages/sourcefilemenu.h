#pragma once

#include <QPoint>

class QWidget;
class UtilsSourceFile;

// The source file's menu the programming page and the quick toolbar open on a right-click: copy
// the file's name or full path, or remove the file (not while a procedure uses its image).
class SourceFileMenu
{
public:
    // Opens the menu modally at `position` of `anchor`.
    static void exec(UtilsSourceFile *sourceFile, QWidget *anchor, const QPoint &position,
                     bool removeEnabled);
};

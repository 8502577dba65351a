#pragma once

#include "brisktaputils_global.h"

#include <QFileDialog>

class QTreeView;

// The file dialog of the windowed front ends: Qt's own widgets (never the platform's dialog) in
// the detail view, whose columns each take the width their texts need. Once the start folder is
// listed the dialog grows, about its middle and inside its screen, by what its columns lack, so
// that it opens with every column whole (a file's size, type and date included); a folder chosen
// later keeps the size and scrolls.
class BRISKTAP_UTILS_EXPORT UtilsFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    UtilsFileDialog(QWidget *parent, const QString &caption, const QString &directory,
                    const QString &filter);

private:
    // Gives the folder and file type combo boxes their labels, as the file name field has.
    void labelCombos();
    void widenForColumns();

    QTreeView *view = nullptr;
    bool fitted = false;
};

#include "utilsfiledialog.h"

#include "utilsmisc.h"
#include "utilsscreenfit.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTreeView>

namespace {
// How many pixels the view lacks for every column to show its whole texts, header and rows. The
// header's own room counts: a style sheet's border makes it narrower than the rows' view.
int columnsShortfall(QTreeView *view)
{
    const QHeaderView *header = view->header();
    int needed = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (!header->isSectionHidden(column))
            needed += qMax(header->sectionSizeHint(column),
                           static_cast<const QAbstractItemView *>(view)->sizeHintForColumn(column));
    }
    return needed - header->viewport()->width();
}
} // namespace

UtilsFileDialog::UtilsFileDialog(QWidget *parent, const QString &caption,
                                 const QString &directory, const QString &filter)
    : QFileDialog(parent, caption, directory, filter)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setViewMode(QFileDialog::Detail);
    labelCombos();
    resize(700, 440);
    UtilsScreenFit::keepOnScreen(this);
    // Every column takes the width its texts need, the name first, and the last one the room
    // that is left: a name is never cut to fit the type or the date.
    view = findChild<QTreeView *>(QStringLiteral("treeView"));
    if (view) {
        QHeaderView *header = view->header();
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setStretchLastSection(true);
        view->setTextElideMode(Qt::ElideRight);
    }
    // The places list wide enough for a folder name; room the dialog gains goes to the files.
    if (auto *splitter = findChild<QSplitter *>(QStringLiteral("splitter"))) {
        splitter->setSizes({180, 520});
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
    }
    if (auto *files = view ? qobject_cast<QFileSystemModel *>(view->model()) : nullptr) {
        connect(files, &QFileSystemModel::directoryLoaded, this,
                [this, files](const QString &path) {
                    if (fitted || path != files->rootPath())
                        return;
                    fitted = true;
                    widenForColumns();
                });
    }
}

void UtilsFileDialog::labelCombos()
{
    // Qt's own form labels its file name field but leaves its two combo boxes, which a screen
    // reader would otherwise read by the folder or filter they show, without their labels.
    const std::pair<const char *, const char *> rows[] = {{"lookInLabel", "lookInCombo"},
                                                          {"fileTypeLabel", "fileTypeCombo"}};
    for (const auto &[labelName, comboName] : rows) {
        auto *label = findChild<QLabel *>(QLatin1String(labelName));
        auto *combo = findChild<QComboBox *>(QLatin1String(comboName));
        if (label && combo)
            UtilsMisc::LabelControl(label, combo);
    }
}

void UtilsFileDialog::widenForColumns()
{
    const int lacking = columnsShortfall(view);
    if (lacking <= 0)
        return;
    QRect frame = frameGeometry();
    frame.adjust(-lacking / 2, 0, lacking - lacking / 2, 0);
    UtilsScreenFit::fit(this, frame);
}

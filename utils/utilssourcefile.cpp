#include "utilssourcefile.h"

#include "utilslogging.h"
#include "utilssingleinstance.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTreeView>

QFileInfo UtilsSourceFile::fileInfo;

namespace {
QPointer<UtilsSourceFile> instance;

bool isChosenFile(const QFileInfo &info)
{
    return !info.filePath().isEmpty() && info.exists() && info.isFile();
}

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

// Widens the dialog by what its columns lack, about its middle and inside the screen it is on.
void widenForColumns(QFileDialog *dialog, QTreeView *view)
{
    const int lacking = columnsShortfall(view);
    if (lacking <= 0)
        return;
    QRect frame = dialog->geometry();
    frame.adjust(-lacking / 2, 0, lacking - lacking / 2, 0);
    if (const QScreen *screen = dialog->screen()) {
        const QRect available = screen->availableGeometry();
        frame.setWidth(qMin(frame.width(), available.width()));
        frame.moveLeft(
                qBound(available.left(), frame.left(), available.right() + 1 - frame.width()));
    }
    dialog->setGeometry(frame);
}
} // namespace

UtilsSourceFile::UtilsSourceFile(QObject *parent)
    : QObject(parent)
    , settingsKey(QStringLiteral("LastSelectedFile"))
    , watcher(new QFileSystemWatcher(this))
{
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &UtilsSourceFile::slotFileChanged);
    readFileFromRegistry();
}

UtilsSourceFile::~UtilsSourceFile()
{
    writeFileToRegistry();
}

UtilsSourceFile *UtilsSourceFile::createSourceFile(QObject *parent)
{
    if (!instance)
        instance = new UtilsSourceFile(parent);
    return instance;
}

QString UtilsSourceFile::getAbsoluteFilePath()
{
    return isChosenFile(fileInfo) ? fileInfo.absoluteFilePath() : QString();
}

QString UtilsSourceFile::getFileName()
{
    return isChosenFile(fileInfo) ? fileInfo.fileName() : QString();
}

QString UtilsSourceFile::getFilePath()
{
    return isChosenFile(fileInfo) ? fileInfo.filePath() : QString();
}

void UtilsSourceFile::setFileInfo(QFileInfo file)
{
    fileInfo = std::move(file);
    qCDebug(utilsCategory) << fileInfo.fileName();
    qCDebug(utilsCategory) << fileInfo.absolutePath();
    updateWatcher();
}

void UtilsSourceFile::readFileFromRegistry()
{
    QSettings settings(UtilsSingleInstance::getOrganization(),
                       UtilsSingleInstance::getApplicationName());
    fileInfo = QFileInfo(settings.value(settingsKey).toString());
    updateWatcher();
}

void UtilsSourceFile::writeFileToRegistry()
{
    QSettings settings(UtilsSingleInstance::getOrganization(),
                       UtilsSingleInstance::getApplicationName());
    settings.setValue(settingsKey,
                      fileInfo.filePath().isEmpty() ? QString() : fileInfo.absoluteFilePath());
}

QString UtilsSourceFile::searchStartFolder()
{
    return isChosenFile(fileInfo) ? fileInfo.absolutePath() : QDir::homePath();
}

void UtilsSourceFile::updateWatcher()
{
    const QStringList watched = watcher->files();
    if (!watched.isEmpty())
        watcher->removePaths(watched);
    if (!fileInfo.filePath().isEmpty() && fileInfo.exists())
        watcher->addPath(fileInfo.absoluteFilePath());
    emit signalFileChanged();
}

void UtilsSourceFile::slotFileChanged(QString path)
{
    if (!fileInfo.filePath().isEmpty() && path == fileInfo.absoluteFilePath()) {
        fileInfo.refresh();
        // Editors and build tools replace a file by renaming a new one over it, which ends the
        // watch on the old one: watch the new file under the same name.
        if (fileInfo.exists() && !watcher->files().contains(path))
            watcher->addPath(path);
    }
    emit signalFileChanged();
}

void UtilsSourceFile::slotCopyFileName()
{
    if (isChosenFile(fileInfo))
        QGuiApplication::clipboard()->setText(fileInfo.fileName());
}

void UtilsSourceFile::slotCopyAbsolutePath()
{
    if (isChosenFile(fileInfo))
        QGuiApplication::clipboard()->setText(fileInfo.absoluteFilePath());
}

void UtilsSourceFile::slotRemoveFile()
{
    fileInfo = QFileInfo();
    emit signalFileChanged();
}

void UtilsSourceFile::slotSearchFile()
{
    QFileDialog dialog(qobject_cast<QWidget *>(sender()));
    dialog.setNameFilter(QStringLiteral("Flash image files (*.bin *.hex)"));
    dialog.setDirectory(searchStartFolder());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(700, 440);
    // Every column takes the width its texts need, the name first, and the last one the room
    // that is left: a name is never cut to fit the type or the date.
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (view) {
        QHeaderView *header = view->header();
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setStretchLastSection(true);
        view->setTextElideMode(Qt::ElideRight);
    }
    // The places list wide enough for a folder name; room the dialog gains goes to the files.
    if (auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter"))) {
        splitter->setSizes({180, 520});
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
    }
    // Once the start folder is listed, the dialog grows by what its columns lack, so that it opens
    // with every column's texts whole (a file's date included); a folder chosen later keeps the
    // size and scrolls.
    if (auto *model = view ? qobject_cast<QFileSystemModel *>(view->model()) : nullptr) {
        connect(model, &QFileSystemModel::directoryLoaded, &dialog,
                [&dialog, view, model, fitted = false](const QString &path) mutable {
                    if (fitted || path != model->rootPath())
                        return;
                    fitted = true;
                    widenForColumns(&dialog, view);
                });
    }
    if (dialog.exec() && !dialog.selectedFiles().isEmpty())
        setFileInfo(QFileInfo(dialog.selectedFiles().constFirst()));
}

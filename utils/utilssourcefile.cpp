/*
 * Holds the current source file in static state and tells listeners when it is replaced or changes
 * on disk. Setting a file, or reading it from the settings, goes through updateWatcher(), which
 * re-aims the watcher and ends in announce(). A watcher event comes in through slotFileChanged()
 * and ends there too. The stamp that announce() stores is what announceIfChangedOnDisk() later
 * compares with the disk. The constructor loads the remembered path and the destructor writes it
 * back.
 */
#include "utilssourcefile.h"

#include "utilsfiledialog.h"
#include "utilslogging.h"
#include "utilssingleinstance.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

QFileInfo UtilsSourceFile::fileInfo;
QString UtilsSourceFile::announcedStamp;

namespace {
QPointer<UtilsSourceFile> instance;

// Read afresh from the disk, not from a file information's cache.
QString stampOf(const QFileInfo &info)
{
    if (info.filePath().isEmpty())
        return QString();
    const QFileInfo now(info.absoluteFilePath());
    if (!now.exists())
        return QStringLiteral("gone");
    // 1024 bytes last changed at 5000 ms give "1024 5000"; a change of either number makes a new
    // stamp.
    return QStringLiteral("%1 %2").arg(now.size()).arg(now.lastModified().toMSecsSinceEpoch());
}

bool isChosenFile(const QFileInfo &info)
{
    return !info.filePath().isEmpty() && info.exists() && info.isFile();
}
} // namespace

UtilsSourceFile::UtilsSourceFile(QObject *parent)
    : QObject(parent)
    , settingsKey(QStringLiteral("LastSelectedFile"))
    , watcher(new QFileSystemWatcher(this))
{
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &UtilsSourceFile::slotFileChanged);
    // This already announces the file, before any caller can have connected to the new object's
    // signal.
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
    // Announces even when the same file is set again.
    updateWatcher();
}

void UtilsSourceFile::readFileFromRegistry()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    fileInfo = QFileInfo(settings->value(settingsKey).toString());
    updateWatcher();
}

void UtilsSourceFile::writeFileToRegistry()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    // With no current file an empty text is stored, so the next run starts without one.
    settings->setValue(settingsKey,
                       fileInfo.filePath().isEmpty() ? QString() : fileInfo.absoluteFilePath());
    UtilsSingleInstance::saveSettings(*settings);
}

QString UtilsSourceFile::searchStartFolder()
{
    return isChosenFile(fileInfo) ? fileInfo.absolutePath() : QDir::homePath();
}

void UtilsSourceFile::updateWatcher()
{
    const QStringList watched = watcher->files();
    // removePaths() logs a warning when it is given an empty list.
    if (!watched.isEmpty())
        watcher->removePaths(watched);
    // A file that does not exist cannot be watched; when it appears later,
    // announceIfChangedOnDisk() notices, because its stamp is no longer "gone".
    if (!fileInfo.filePath().isEmpty() && fileInfo.exists())
        watcher->addPath(fileInfo.absoluteFilePath());
    announce();
}

void UtilsSourceFile::slotFileChanged(QString path)
{
    if (!fileInfo.filePath().isEmpty() && path == fileInfo.absoluteFilePath()) {
        // The file information caches what it has read; without the refresh, exists() below could
        // answer for the file as it was before the change.
        fileInfo.refresh();
        // Editors and build tools replace a file by renaming a new one over it, which ends the
        // watch on the old one: watch the new file under the same name.
        if (fileInfo.exists() && !watcher->files().contains(path))
            watcher->addPath(path);
    }
    announce();
}

void UtilsSourceFile::announce()
{
    // Stored before the signal, so that a listener calling announceIfChangedOnDisk() compares with
    // the state being announced and does not set off a second round.
    announcedStamp = stampOf(fileInfo);
    emit signalFileChanged();
}

bool UtilsSourceFile::announceIfChangedOnDisk()
{
    if (stampOf(fileInfo) == announcedStamp)
        return false;
    // Taking the watcher's path refreshes fileInfo and watches a replaced file again. The
    // watcher's own event for the same change may still follow and announce once more.
    slotFileChanged(fileInfo.absoluteFilePath());
    return true;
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
    announce();
}

void UtilsSourceFile::slotSearchFile()
{
    // The sender is the widget whose signal ran this slot; a direct call or a sender that is no
    // widget gives null here.
    UtilsFileDialog dialog(qobject_cast<QWidget *>(sender()), QString(), searchStartFolder(),
                           QStringLiteral("Flash image files (*.bin *.hex)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() && !dialog.selectedFiles().isEmpty())
        setFileInfo(QFileInfo(dialog.selectedFiles().constFirst()));
}

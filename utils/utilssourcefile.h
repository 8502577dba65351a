#pragma once

#include "brisktaputils_global.h"

#include <QFileInfo>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

// The process's one current source file (the firmware image the user works with), remembered
// across runs under "LastSelectedFile" and watched for changes on disk.
class BRISKTAP_UTILS_EXPORT UtilsSourceFile : public QObject
{
    Q_OBJECT

public:
    static UtilsSourceFile *createSourceFile(QObject *parent);
    ~UtilsSourceFile() override;

    // Empty unless the current file is an existing regular file.
    static QString getAbsoluteFilePath();
    static QString getFileName();
    static QString getFilePath();

    void setFileInfo(QFileInfo file);
    void readFileFromRegistry();
    void writeFileToRegistry();

    // The folder a file chooser opens in: the current file's folder when it exists, else home.
    static QString searchStartFolder();

    // The file watcher reports a change only once events run: an operation about to read the
    // file asks here first. True, after announcing the change, when the file on disk is no
    // longer the one last announced (written, replaced or gone).
    bool announceIfChangedOnDisk();

signals:
    void signalFileChanged();

public slots:
    void slotFileChanged(QString path);
    void slotCopyFileName();
    void slotCopyAbsolutePath();
    void slotRemoveFile();
    void slotSearchFile();

private:
    explicit UtilsSourceFile(QObject *parent);
    void updateWatcher();
    // Emits signalFileChanged, noting what the file on disk was then.
    void announce();

    static QFileInfo fileInfo;
    // The size and time of change of the file last announced; empty for none, "gone" for one
    // that did not exist.
    static QString announcedStamp;
    const QString settingsKey;
    QFileSystemWatcher *watcher;
};

#pragma once

#include "filehandler.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class MemoryManager;

// The two memory images of the selected MCU the target pages work on: the image read from the
// target and the image loaded from the source file. The model owns both; each MCU change
// replaces them, so users fetch them again for each use.
class TargetMemoryModel : public QObject
{
    Q_OBJECT

public:
    enum MemoryID : int {
        TARGET_MEMORY = 0,
        SOURCE_MEMORY = 1,
    };
    Q_ENUM(MemoryID)

    explicit TargetMemoryModel(QObject *parent = nullptr);
    ~TargetMemoryModel() override;

    // Null until the first MCU change.
    MemoryManager *getMemory(MemoryID id) const;
    QList<MemoryID> getMemoryIDs() const { return images.keys(); }
    // Loads the file into the key's image and announces the key, whatever the outcome.
    void loadFile(MemoryID id, const QString &path);
    // True when the whole file was written; false, with an existing file left as it was and
    // the reason in `why`, when not (also for a key without an image and for an empty name).
    // `saved` gets what the file holds.
    bool saveFile(MemoryID id, const QString &path, QString *why = nullptr,
                  FileHandler::SavedBytes *saved = nullptr);
    // Every key gets a new, empty image of the MCU the engine has just loaded.
    void rebuildForMcu(const QString &mcuName);
    // How the last read into the target image ended. A read that failed may have left part of
    // the new bytes and part of an earlier read in the image: it is emptied, so that nothing in
    // it is shown or saved as what the target holds. Announces the target image either way.
    void setReadResult(bool succeeded);
    bool lastReadFailed() const { return readFailed; }
    // A procedure reads or writes the images on its own thread from setInUse(true) to the
    // matching setInUse(false); nothing may reload, rebuild or show them meanwhile.
    void setInUse(bool inUse);
    bool isInUse() const { return users > 0; }

signals:
    void signalMemoryChanged(TargetMemoryModel::MemoryID memoryID);
    // Every image is about to be deleted and replaced (another MCU): let go of them now.
    void signalImagesReplacing();
    // The images went into use (true) or came out of use by the last procedure (false).
    void signalInUseChanged(bool inUse);

private:
    QMap<MemoryID, MemoryManager *> images;
    FileHandler *fileHandler;
    int users = 0;
    bool readFailed = false;
};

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
    // the reason in `why`, when not (also for a key without an image, for the target image
    // while it holds nothing read from the target, and for an empty name).
    // `saved` gets what the file holds.
    bool saveFile(MemoryID id, const QString &path, QString *why = nullptr,
                  FileHandler::SavedBytes *saved = nullptr);
    // Every key gets a new, empty image of the MCU the engine has just loaded.
    void rebuildForMcu(const QString &mcuName);
    // What the target image holds of the target. Until the first read of the MCU it holds
    // only the erased words it was filled with for the read to write into; a read that failed
    // may have left part of the new bytes and part of an earlier read in it.
    enum class TargetRead { NotRead, Read, Failed };
    // How the last read into the target image ended. A failed read empties the image, so that
    // nothing in it is shown or saved as what the target holds. Announces the target image
    // either way.
    void setReadResult(bool succeeded);
    TargetRead targetRead() const { return readState; }
    bool lastReadFailed() const { return readState == TargetRead::Failed; }
    // Why the image of `id` holds nothing of what it stands for, or empty when it does: the
    // target image before a read of the MCU and after a failed one.
    QString whyNoContent(MemoryID id) const;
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
    TargetRead readState = TargetRead::NotRead;
};

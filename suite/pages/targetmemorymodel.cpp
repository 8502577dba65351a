/*
 * Keeps one image per key and tells listeners when one changes. rebuildForMcu starts a new MCU
 * with fresh images and no read; setReadResult then records how a read ended, and whyNoContent
 * turns that state into the reason for which saveFile refuses the target image.
 */
#include "targetmemorymodel.h"

#include "filehandler.h"
#include "memorymanager.h"

TargetMemoryModel::TargetMemoryModel(QObject *parent)
    : QObject(parent)
    , fileHandler(new FileHandler(nullptr))
{
    // Both keys exist from the start, since rebuildForMcu only walks the entries already in the
    // map.
    images.insert(TARGET_MEMORY, nullptr);
    images.insert(SOURCE_MEMORY, nullptr);
}

TargetMemoryModel::~TargetMemoryModel()
{
    delete fileHandler;
    qDeleteAll(images);
}

MemoryManager *TargetMemoryModel::getMemory(MemoryID id) const
{
    return images.value(id, nullptr);
}

void TargetMemoryModel::loadFile(MemoryID id, const QString &path)
{
    if (MemoryManager *image = getMemory(id))
        fileHandler->loadFile(path, image);
    emit signalMemoryChanged(id);
}

bool TargetMemoryModel::saveFile(MemoryID id, const QString &path, QString *why,
                                 FileHandler::SavedBytes *saved)
{
    if (const QString problem = whyNoContent(id); !problem.isEmpty()) {
        if (why)
            *why = problem;
        return false;
    }
    return fileHandler->saveFile(path, getMemory(id), why, saved);
}

void TargetMemoryModel::rebuildForMcu(const QString &mcuName)
{
    // Sent before the deletes, so a directly connected listener can drop its pointers while the
    // images still exist.
    emit signalImagesReplacing();
    readState = TargetRead::NotRead;
    for (auto it = images.begin(); it != images.end(); ++it) {
        delete it.value();
        it.value() = new MemoryManager(mcuName);
    }
}

void TargetMemoryModel::setReadResult(bool succeeded)
{
    readState = succeeded ? TargetRead::Read : TargetRead::Failed;
    MemoryManager *image = getMemory(TARGET_MEMORY);
    if (!succeeded && image)
        image->unloadMemoryBuffer();
    emit signalMemoryChanged(TARGET_MEMORY);
}

QString TargetMemoryModel::whyNoContent(MemoryID id) const
{
    if (id != TARGET_MEMORY)
        return QString();
    switch (readState) {
    case TargetRead::NotRead:
        return QStringLiteral("the MCU has not been read yet");
    case TargetRead::Failed:
        return QStringLiteral("the last read from the MCU failed");
    case TargetRead::Read:
        break;
    }
    return QString();
}

void TargetMemoryModel::setInUse(bool inUse)
{
    if (inUse) {
        // Uses are counted so that overlapping procedures announce once: two starts and two ends
        // give 1, 2, 1, 0, with true at the first and false at the last.
        if (++users == 1)
            emit signalInUseChanged(true);
    } else if (users > 0 && --users == 0) {
        emit signalInUseChanged(false);
    }
}

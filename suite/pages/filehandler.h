#pragma once

#include "halvanetypes.h"

#include <QObject>
#include <QString>

class BinaryConverter;
class MemoryManager;

// Moves memory images to and from files: loads through the image's own reader, saves as raw
// bytes (".bin") or as Intel HEX (any other name).
class FileHandler : public QObject
{
    Q_OBJECT

public:
    explicit FileHandler(QObject *parent = nullptr);
    ~FileHandler() override;

    // True when the image now holds the file; on failure the image is emptied, so no data of an
    // earlier file stays behind.
    bool loadFile(const QString &path, MemoryManager *image);
    // What a save put into the file: the image's bytes written (for Intel HEX, the data its
    // records hold), and the erased words at the ends that were left out, as a save keeps
    // nothing of an image after its last programmed word.
    // For Intel HEX, `erasedWritten` counts the fill among the bytes written: the gaps between
    // the pieces of data are written as erased words in data records of their own. Erased words
    // the loaded file gives, and every byte of an image read from the part, are data.
    struct SavedBytes
    {
        qint64 written = 0;
        qint64 erasedLeftOut = 0;
        qint64 erasedWritten = 0;
    };

    // True when the whole file was written. The file is replaced only then: a failed save leaves
    // an existing file of that name as it was, and gives the system's reason in `why`.
    bool saveFile(const QString &path, MemoryManager *image, QString *why = nullptr,
                  SavedBytes *saved = nullptr);

    // Sections the user never sees or saves.
    static bool isHiddenSection(MemoryTypes type, TargetArchitecture architecture);

private:
    BinaryConverter *converter;
};

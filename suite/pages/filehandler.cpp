#include "filehandler.h"

#include "binaryconverter.h"
#include "mcuinfo.h"
#include "memorymanager.h"

#include <QSaveFile>
#include <QTextStream>

bool FileHandler::isHiddenSection(MemoryTypes type, TargetArchitecture architecture)
{
    switch (type) {
    case DBG_JUMP:
    case DBG_EXEC:
    case DEVICE_ID:
        return true;
    case PROG_BOOT:
        return architecture != PIC32;
    case CONFIG:
        return architecture == PIC32;
    default:
        return false;
    }
}

FileHandler::FileHandler(QObject *parent)
    : QObject(parent)
    , converter(new BinaryConverter)
{
}

FileHandler::~FileHandler()
{
    delete converter;
}

bool FileHandler::loadFile(const QString &path, MemoryManager *image)
{
    if (!image)
        return false;
    const bool loaded = image->loadSourceFile(path);
    if (!loaded)
        image->unloadMemoryBuffer();
    return loaded;
}

bool FileHandler::saveFile(const QString &path, MemoryManager *image, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!image)
        return fail(QStringLiteral("there is no image to save"));
    if (path.isEmpty())
        return fail(QStringLiteral("no file name was given"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    bool written = true;
    if (path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
        const QByteArray bytes = image->getEntireMemoryBuffer();
        written = file.write(bytes) == bytes.size();
    } else {
        QTextStream stream(&file);
        const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
        if (map) {
            const TargetArchitecture architecture = McuInfo::getArchitecture();
            for (const MemorySection *section : map->getSortedSectors()) {
                if (isHiddenSection(section->getType(), architecture))
                    continue;
                QByteArray data = image->getBufferWithoutEmptyWords(section->getType());
                written = converter->AppendBufferToHex(stream, &data,
                                                       section->getStartByteOffset())
                        && written;
            }
        }
        written = converter->FinalizeHexFile(stream) && written;
        stream.flush();
        written = written && stream.status() == QTextStream::Ok;
    }
    // What the write kept in its buffer meets the disk only here: a full disk may show now
    // rather than at the write, and a commit after it would put a short file in place of the
    // old one.
    written = written && file.flush();
    if (!written) {
        const QString reason = file.error() != QFileDevice::NoError
                ? file.errorString()
                : QStringLiteral("the image could not be written whole");
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

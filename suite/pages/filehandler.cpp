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

bool FileHandler::saveFile(const QString &path, MemoryManager *image)
{
    if (!image || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
        const QByteArray bytes = image->getEntireMemoryBuffer();
        if (file.write(bytes) != bytes.size()) {
            file.cancelWriting();
            return false;
        }
    } else {
        QTextStream stream(&file);
        bool written = true;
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
        if (!written || stream.status() != QTextStream::Ok) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

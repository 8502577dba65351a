#include "filehandler.h"

#include "binaryconverter.h"
#include "mcuinfo.h"
#include "memorymanager.h"
#include "wholefile.h"

#include <QBuffer>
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
    QByteArray contents;
    if (path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
        contents = image->getEntireMemoryBuffer();
    } else {
        QBuffer text(&contents);
        text.open(QIODevice::WriteOnly);
        QTextStream stream(&text);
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
        if (!written || stream.status() != QTextStream::Ok)
            return fail(QStringLiteral("the image could not be written as Intel HEX"));
    }
    // The old file stays as it was unless every byte reached the disk (a full disk included).
    QString reason;
    if (!WholeFile::write(path, contents, &reason))
        return fail(reason);
    return true;
}

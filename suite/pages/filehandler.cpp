#include "filehandler.h"

#include "binaryconverter.h"
#include "mcuinfo.h"
#include "memorybuffer.h"
#include "memorymanager.h"
#include "wholefile.h"

#include <QBuffer>
#include <QDebug>
#include <QTextStream>

#include <algorithm>
#include <optional>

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
    if (!loaded) {
        image->unloadMemoryBuffer();
        return false;
    }
    // Bytes no section takes are said once: the image goes on without them, unless they lie past
    // the end of the program memory, where the image cannot be written.
    const MemoryManager::LeftOut leftOut = image->getLeftOutBytes();
    if (leftOut.count != 0) {
        qWarning().noquote() << MemoryManager::describeLeftOut(leftOut)
                        + (image->isBufferValid() ? QStringLiteral(": left out of the image")
                                                  : QStringLiteral(": the file is refused"));
    }
    return true;
}

namespace {
// The length of the image's flat array before its trailing erased words are dropped: up to the
// end of the last section it holds, each at its place after the first section that is not
// separate.
qint64 untrimmedFlatLength(const MemoryManager &image)
{
    const QSharedPointer<MemoryDescriptor> map = image.getDescriptor();
    if (!map)
        return 0;
    std::optional<qint64> base;
    qint64 end = 0;
    for (const MemorySection *section : map->getSortedSectors()) {
        if (section->isSeparate())
            continue;
        if (!base)
            base = section->getStartByteOffset();
        const MemoryBuffer *buffer = image.getBuffer(section->getType());
        if (buffer && !buffer->getData().isEmpty())
            end = std::max(end, qint64(section->getStartByteOffset()) - *base
                                        + buffer->getData().size());
    }
    return end;
}

// The bytes of the type's buffer up to `length` that the image holds as fill: no data the file
// or the part gave, only the erased words put between the pieces of data.
qint64 fillBytes(const MemoryManager &image, MemoryTypes type, const MemoryBuffer &buffer,
                 qint64 length)
{
    const QSharedPointer<MemoryDescriptor> map = image.getDescriptor();
    const uint64_t width = map ? std::max<uint32_t>(1, map->getMemoryWordWidth()) : 1;
    const uint64_t start = uint64_t(buffer.getStartAddress()) * width;
    const uint64_t end = start + uint64_t(std::max<qint64>(0, length));
    uint64_t held = 0;
    for (const MemoryManager::Span &span : image.getHeldSpans(type)) {
        const uint64_t from = std::max(span.start, start);
        const uint64_t to = std::min(span.end, end);
        if (from < to)
            held += to - from;
    }
    return qint64(end - start - held);
}
} // namespace

bool FileHandler::saveFile(const QString &path, MemoryManager *image, QString *why,
                           SavedBytes *saved)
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
    SavedBytes counted;
    if (path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
        contents = image->getEntireMemoryBuffer();
        counted.written = contents.size();
        counted.erasedLeftOut = std::max<qint64>(0, untrimmedFlatLength(*image) - contents.size());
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
                if (const MemoryBuffer *buffer = image->getBuffer(section->getType());
                    buffer && section->getType() != DEVICE_ID) {
                    counted.erasedLeftOut += buffer->getData().size() - data.size();
                    counted.erasedWritten
                            += fillBytes(*image, section->getType(), *buffer, data.size());
                }
                counted.written += data.size();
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
    if (saved)
        *saved = counted;
    return true;
}

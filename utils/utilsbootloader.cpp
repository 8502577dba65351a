/*
 * Splits a firmware image file into CRC, version text and image, and hands the image out in blocks
 * for writing. The constructor settles the start address and sector size without touching the
 * file; openFile must succeed before the image, its size and its version mean anything. Sector
 * count and data blocks are then computed from the loaded copy, so the file is not read again.
 */
#include "utilsbootloader.h"

#include <QFile>
#include <QtEndian>

namespace {
constexpr int kHeaderSize = 8;
// The probe whose flash is erased in 4096-byte sectors whatever the caller says.
constexpr unsigned int kDeviceIdLargeSectors = 0x1002;
} // namespace

UtilsBootloader::UtilsBootloader(QString path, BootloaderImageFileType type, unsigned int deviceId,
                                 unsigned short sectorSize)
    : filePath(std::move(path))
    ,
    // Types outside the two defined ones are treated as the application image.
    startAddress(type == BOOTLOADER_IMAGE_SECONDARY ? 0x10008000u : 0x8000u)
    , eraseSectorSize(deviceId == kDeviceIdLargeSectors ? 4096 : sectorSize)
{ }

bool UtilsBootloader::openFile()
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    file.close();
    if (all.size() < kHeaderSize)
        return false;
    const uchar *data = reinterpret_cast<const uchar *>(all.constData());
    crc = qFromLittleEndian<uint32_t>(data);
    const uint32_t textLength = qFromLittleEndian<uint32_t>(data + 4);
    const qsizetype rest = all.size() - kHeaderSize;
    // A length beyond the end of the file is cut to what is there. In a 20-byte file, 12 bytes
    // follow the header: a length of 5 leaves 7 image bytes, and a length of 100 takes all 12 as
    // text and leaves an empty image.
    const qsizetype taken = textLength < uint64_t(rest) ? qsizetype(textLength) : rest;
    version = QString::fromUtf8(all.constData() + kHeaderSize, taken);
    image = all.mid(kHeaderSize + taken);
    imageSize = int(image.size());
    return true;
}

int UtilsBootloader::getNumberOfSectorsToErase() const
{
    // A sector size of zero passed to the constructor would otherwise divide by zero.
    if (eraseSectorSize <= 0)
        return 0;
    // With 4096-byte sectors, 10000 bytes give 2 + 1 = 3, and 8192 bytes give 3 as well.
    return imageSize / eraseSectorSize + 1;
}

QByteArray UtilsBootloader::getDataBlock(unsigned int offset, int size) const
{
    if (size <= 0)
        return {};
    // Starting from a block full of 0xFF means only the bytes present need copying. For a
    // 1000-byte image, offset 992 and size 992 copy 8 bytes and leave 984 as filler; an offset
    // past the end gives filler only.
    QByteArray block(size, char(0xFF));
    if (offset < unsigned(image.size())) {
        const qsizetype available = qMin<qsizetype>(size, image.size() - offset);
        memcpy(block.data(), image.constData() + offset, size_t(available));
    }
    return block;
}

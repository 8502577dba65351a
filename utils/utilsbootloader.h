#pragma once

#include "brisktaputils_global.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// A probe firmware image file: u32 LE CRC, u32 LE length N of the version text, N bytes of UTF-8
// version text, then the image bytes (enciphered for the probe, passed on unread).
class BRISKTAP_UTILS_EXPORT UtilsBootloader
{
public:
    enum BootloaderImageFileType {
        BOOTLOADER_IMAGE_APPLICATION = 0, // starts at 0x8000
        BOOTLOADER_IMAGE_SECONDARY = 1, // starts at 0x10008000
    };

    UtilsBootloader(QString path, BootloaderImageFileType type, unsigned int deviceId,
                    unsigned short sectorSize);

    // False when the file cannot be read or is shorter than its 8-byte header.
    bool openFile();

    uint32_t getCrc() const { return crc; }
    int getImageBufferSize() const { return imageSize; }
    QString getFirmwareVersion() const { return version; }
    QByteArray getImageBuffer() const { return image; }
    uint32_t getImageStartAddress() const { return startAddress; }
    int getWriteBlockSize() const { return writeBlockSize; }
    int getEraseSectorSize() const { return eraseSectorSize; }
    // One sector more than whole sectors, also when the image fills them exactly.
    int getNumberOfSectorsToErase() const;
    // `size` bytes from `offset`, filled up with 0xFF past the end of the image.
    QByteArray getDataBlock(unsigned int offset, int size) const;

private:
    QString filePath;
    uint32_t crc = 0;
    int imageSize = 0;
    QString version;
    QByteArray image;
    uint32_t startAddress = 0;
    int writeBlockSize = 992;
    int eraseSectorSize = 0;
};

/*
 * Models the probe's firmware update against a flash image in memory. Commands other than
 * activation fail until the mode is active; erase, write and verify then check their payload
 * first, and a failed check leaves the image unchanged. Erase and write take absolute addresses
 * and turn them into offsets from the flash base. Reset leaves the mode and asks the caller to
 * close the links.
 */
#include "simbootloader.h"

#include "simcrc32.h"

#include <QtEndian>

namespace {
constexpr quint8 kOk = 0;
constexpr quint8 kFailed = 1;

enum Command : quint8 { Activate = 1, Reset = 2, Erase = 3, Write = 4, Verify = 5, GetInfo = 6 };

constexpr int kInfoSize = 255;
// Information record bytes 128-129 carry the flash sector size.
constexpr int kSectorSizeOffset = 128;

quint32 u32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

int replySize(quint8 command)
{
    switch (command) {
    case Reset:
        return 5;
    case GetInfo:
        return kInfoSize;
    default:
        return 1;
    }
}
} // namespace

// Padding or cutting the record to exactly 255 bytes keeps the sector size read at offset 128 in
// bounds. The flash starts erased, all 0xFF.
SimBootloader::SimBootloader(const SimProbeSettings &settings)
    : m_active(settings.bootloaderMode)
    , m_info(settings.bootloaderInfo.leftJustified(kInfoSize, '\0', true))
    , m_flash(int(settings.flashSize), char(0xFF))
    , m_flashBase(settings.flashBase)
{ }

quint8 SimBootloader::handle(quint8 command, const QByteArray &payload, QByteArray &replyPayload,
                             bool &closeLinks)
{
    // Sized before any check, so a failed command still returns a zero-filled payload of its usual
    // length.
    replyPayload = QByteArray(replySize(command), '\0');
    if (command == Activate) {
        m_active = true;
        return kOk;
    }
    // In normal mode only the activation is understood.
    if (!m_active)
        return kFailed;
    switch (command) {
    case Reset:
        m_active = false;
        closeLinks = true;
        return kOk;
    case Erase:
        return erase(payload);
    case Write:
        return write(payload);
    case Verify:
        return verify(payload);
    case GetInfo:
        replyPayload = m_info;
        return kOk;
    default:
        return kFailed;
    }
}

int SimBootloader::sectorSize() const
{
    return qFromLittleEndian<quint16>(m_info.constData() + kSectorSizeOffset);
}

quint8 SimBootloader::erase(const QByteArray &payload)
{
    const int sector = sectorSize();
    // A zero sector size must stop here, or the alignment test below would divide by zero.
    if (payload.size() != 8 || sector == 0)
        return kFailed;
    const quint32 start = u32At(payload, 0);
    // The product needs 64 bits: 0x100000 sectors of 4096 bytes make 2^32, which would wrap to 0
    // in 32 bits and pass the range check.
    const quint64 bytes = quint64(u32At(payload, 4)) * quint64(sector);
    if (start < m_flashBase || (start - m_flashBase) % sector != 0)
        return kFailed;
    const quint64 offset = start - m_flashBase;
    if (offset + bytes > quint64(m_flash.size()))
        return kFailed;
    m_flash.replace(int(offset), int(bytes), QByteArray(int(bytes), char(0xFF)));
    return kOk;
}

quint8 SimBootloader::write(const QByteArray &payload)
{
    // u32 address, u32 count, then the 992-byte data field of which count bytes are data.
    if (payload.size() != 8 + kWriteFieldSize)
        return kFailed;
    const quint32 address = u32At(payload, 0);
    const quint32 count = u32At(payload, 4);
    if (count > quint32(kWriteFieldSize) || address < m_flashBase)
        return kFailed;
    const quint64 offset = address - m_flashBase;
    if (offset + count > quint64(m_flash.size()))
        return kFailed;
    // Old and new lengths are equal, so the flash keeps its size. The bytes need not have been
    // erased first.
    m_flash.replace(int(offset), int(count), payload.mid(8, int(count)));
    return kOk;
}

quint8 SimBootloader::verify(const QByteArray &payload) const
{
    if (payload.size() != 8)
        return kFailed;
    const quint32 size = u32At(payload, 4);
    if (size > quint32(m_flash.size()))
        return kFailed;
    // The payload holds the expected CRC, then the size; the CRC always runs from the start of the
    // flash.
    return simCrc32(m_flash.left(int(size))) == u32At(payload, 0) ? kOk : kFailed;
}

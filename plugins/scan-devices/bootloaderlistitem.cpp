/*
 * Decodes a probe's raw information block at fixed offsets, afresh on each call, so replacing the
 * block changes the results at once. The number getters test the block's length first, while the
 * text getters rely on QByteArray::mid() to clip to the bytes present.
 */
#include "bootloaderlistitem.h"

#include <QtEndian>

namespace {
constexpr int kTextLength = 16;
// Two pairs of texts adjoin: 41 + 16 = 57 and 79 + 16 = 95.
constexpr int kSerialOffset = 41;
constexpr int kHardwareVersionOffset = 57;
constexpr int kFirmwareVersionOffset = 79;
constexpr int kMicrocontrollerOffset = 95;
constexpr int kSectorSizeOffset = 128;
} // namespace

const QString BootloaderListItem::kNotDetected = QStringLiteral("Not detected");

BootloaderListItem::BootloaderListItem(const ScanListItem &item_, const QByteArray &information_)
    : item(item_)
    , information(information_)
{ }

uint32_t BootloaderListItem::getDeviceId() const
{
    if (information.size() < 4)
        return 0;
    // Bytes 02 10 00 00 give 0x1002 on a host of either byte order.
    return qFromLittleEndian<quint32>(information.constData());
}

uint16_t BootloaderListItem::getEraseSectorSize() const
{
    if (information.size() < kSectorSizeOffset + 2)
        return 0;
    return qFromLittleEndian<quint16>(information.constData() + kSectorSizeOffset);
}

QString BootloaderListItem::fieldText(int offset) const
{
    const QByteArray field = information.mid(offset, kTextLength);
    const int end = field.indexOf('\0');
    // A text without a zero byte fills all 16 bytes. Bytes after the first zero are dropped before
    // the ASCII check, so they cannot cause "Not detected".
    const QByteArray text = end < 0 ? field : field.left(end);
    for (const char byte : text) {
        // Without the cast, a signed char above 0x7F would be negative and pass this test.
        if (uchar(byte) > 0x7F)
            return kNotDetected;
    }
    return QString::fromLatin1(text);
}

QString BootloaderListItem::getSerialNumberText() const
{
    return fieldText(kSerialOffset);
}

QString BootloaderListItem::getHardwareVersionText() const
{
    return fieldText(kHardwareVersionOffset);
}

QString BootloaderListItem::getFirmwareVersionText() const
{
    return fieldText(kFirmwareVersionOffset);
}

QString BootloaderListItem::getMicrocontrollerText() const
{
    return QString::fromLatin1(information.mid(kMicrocontrollerOffset));
}

/*
 * Turns the current section's bytes into table texts and maps addresses to rows and columns. The
 * byte questions go through buffer(), which asks the image anew; without an image or buffer the
 * table has no rows and starts at address 0. Changes of cell size, section or bytes are wrapped in
 * a model reset, since they can change the number of rows or columns. The search position is
 * shared by find(), which starts there but does not move it, and setSearchPositionAfter(), which
 * the caller uses to get past a match.
 */
#include "flashdata.h"

#include "memorybuffer.h"
#include "memorymanager.h"

#include <QFontMetrics>

#include <stdexcept>

namespace {
constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

QSize characterSizeOf(const QFont &font)
{
    return QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("D"));
}

uint32_t validCellSize(uint32_t size)
{
    // The sizes let through divide the 16 bytes of a row evenly and are not 0, which cellsPerRow()
    // relies on as it divides by them.
    return size == 1 || size == 2 || size == 4 ? size : 4;
}
} // namespace

FlashData::FlashData(MemoryManager *image_, const QFont &font, uint32_t cellSize)
    : image(image_)
    , cells(validCellSize(cellSize))
    , characterSize(characterSizeOf(font))
{
    if (image)
        setObjectName(image->getObjectName());
}

const MemoryBuffer *FlashData::buffer() const
{
    return image ? image->getBuffer(currentSection) : nullptr;
}

QByteArray FlashData::bytes() const
{
    const MemoryBuffer *current = buffer();
    return current ? current->getData() : QByteArray();
}

int FlashData::bufferSize() const
{
    const MemoryBuffer *current = buffer();
    return current ? int(current->getData().size()) : 0;
}

uint32_t FlashData::startAddress() const
{
    const MemoryBuffer *current = buffer();
    return current ? current->getStartAddress() : 0;
}

int FlashData::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Rounded up, so a last row that is not full is still shown: 17 bytes give (17 + 15) / 16 = 2
    // rows.
    return (bufferSize() + kBytesPerRow - 1) / kBytesPerRow;
}

int FlashData::columnCount(const QModelIndex &parent) const
{
    // One more than the cells, for the Ascii column: 5 columns with cells of 4 bytes.
    return parent.isValid() ? 0 : cellsPerRow() + 1;
}

QVariant FlashData::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const bool ascii = index.column() == cellsPerRow();
    switch (role) {
    case Qt::AccessibleTextRole:
        // A screen reader that comes to a row's first cell reads the row.
        return index.column() == 0 ? rowText(index.row()) : QVariant();
    case Qt::DisplayRole: {
        const QByteArray all = bytes();
        const int rowStart = index.row() * kBytesPerRow;
        if (ascii) {
            QString text;
            for (int i = rowStart; i < qMin(rowStart + kBytesPerRow, int(all.size())); ++i) {
                // Control, format and unassigned characters would show as nothing or upset the
                // line, so they become dots: 0x41 gives "A", 0x00 gives ".".
                const QChar character = QChar::fromLatin1(all.at(i));
                text += character.category() >= QChar::Other_Control
                                        && character.category() <= QChar::Other_NotAssigned
                                ? QChar('.')
                                : character;
            }
            return text;
        }
        const int first = rowStart + index.column() * int(cells);
        // Cut at the end of the buffer: with 18 bytes and cells of 4, row 1 shows two bytes in
        // column 0, and column 1 (first 20, last 18) stays empty.
        const int last = qMin(first + int(cells), int(all.size()));
        QByteArray cell;
        // Backwards, so the bytes 78 56 34 12 read as 12345678.
        for (int i = last - 1; i >= first; --i)
            cell.append(all.at(i));
        return QString::fromLatin1(cell.toHex().toUpper());
    }
    case Qt::TextAlignmentRole:
        return kCentred;
    case Qt::SizeHintRole: {
        QSize hint = characterSize;
        hint.setWidth(ascii ? characterSize.width() * kBytesPerRow
                            : kCellMargin + characterSize.width() * int(cells) * 2);
        return hint;
    }
    default:
        return QVariant();
    }
}

QString FlashData::rowText(int row) const
{
    QStringList cellTexts;
    for (int column = 0; column < cellsPerRow(); ++column)
        cellTexts << data(index(row, column), Qt::DisplayRole).toString();
    return QStringLiteral("%1: %2, %3: %4")
            .arg(headerData(row, Qt::Vertical, Qt::DisplayRole).toString(),
                 cellTexts.join(QLatin1Char(' ')),
                 headerData(cellsPerRow(), Qt::Horizontal, Qt::DisplayRole).toString(),
                 data(index(row, cellsPerRow()), Qt::DisplayRole).toString());
}

QVariant FlashData::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return kCentred;
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Horizontal) {
            if (section < cellsPerRow())
                return QStringLiteral("0x") + QString::number(section * int(cells), 16).toUpper();
            if (section == cellsPerRow())
                return QStringLiteral("Ascii");
            return QVariant();
        }
        // Added in 64 bits, so a row near the top of the 32-bit address space does not wrap to a
        // low address.
        return QStringLiteral("0x")
                + QString::number(quint64(startAddress()) + quint64(kBytesPerRow) * quint64(section), 16)
                          .toUpper();
    }
    if (role == Qt::SizeHintRole && orientation == Qt::Vertical) {
        // An empty buffer counts as one byte, or a start of 0 would wrap below zero. For 256 bytes
        // from 0x8000 the last address is 0x80FF: 4 digits and 2 for the prefix.
        const quint64 last = quint64(startAddress()) + quint64(qMax(bufferSize(), 1)) - 1;
        QSize hint = characterSize;
        hint.setWidth(kCellMargin
                      + characterSize.width() * (int(QString::number(last, 16).size()) + 2));
        return hint;
    }
    return QVariant();
}

bool FlashData::setCellSize(uint32_t size)
{
    // Corrected before the comparison, so a size of 3 is no change while 4 is shown.
    size = validCellSize(size);
    if (size == cells)
        return false;
    beginResetModel();
    cells = size;
    searchOffset = 0;
    endResetModel();
    return true;
}

void FlashData::setSection(int section)
{
    beginResetModel();
    // The search position stays as it was; find() bounds it to the new section's size.
    currentSection = MemoryTypes(section);
    endResetModel();
}

void FlashData::reload()
{
    beginResetModel();
    searchOffset = qBound(0, searchOffset, bufferSize());
    endResetModel();
}

void FlashData::updateFont(const QFont &font)
{
    characterSize = characterSizeOf(font);
}

int FlashData::offsetOf(uint32_t address) const
{
    const uint32_t start = startAddress();
    // The sum is 64 bits wide: 256 bytes from 0xFFFFFF00 end at 0x100000000, which 32 bits would
    // turn into 0. In an empty buffer every address is out of range.
    if (address < start || quint64(address) >= quint64(start) + quint64(bufferSize()))
        throw std::out_of_range("Out of range");
    return int(address - start);
}

int FlashData::rowOfAddress(uint32_t address) const
{
    return offsetOf(address) / kBytesPerRow;
}

int FlashData::columnOfAddress(uint32_t address) const
{
    // With a start of 0x1000 and cells of 4, address 0x1016 is offset 22: row 1, and 6 / 4 gives
    // column 1.
    return (offsetOf(address) % kBytesPerRow) / int(cells);
}

std::optional<uint32_t> FlashData::find(const QByteArray &needle) const
{
    if (needle.isEmpty())
        return std::nullopt;
    // The input is typed as a value, the memory is little-endian: 1234 is looked for as the bytes
    // 34 12.
    QByteArray reversed;
    for (auto it = needle.crbegin(); it != needle.crend(); ++it)
        reversed.append(*it);
    const QByteArray all = bytes();
    const int from = qBound(0, searchOffset, int(all.size()));
    qsizetype at = all.indexOf(reversed, from);
    if (at < 0) {
        // Before the search position only a match lying wholly before it counts.
        at = all.left(from).indexOf(reversed);
    }
    if (at < 0)
        return std::nullopt;
    return startAddress() + uint32_t(at);
}

void FlashData::setSearchPositionAfter(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Row 2, column 1 with cells of 4 gives 32 + 8 = 40, the first byte after that cell.
    searchOffset = kBytesPerRow * index.row() + (index.column() + 1) * int(cells);
}

#pragma once

#include "halvanetypes.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QSize>

#include <optional>

class MemoryBuffer;
class MemoryManager;

// The read-only table behind a memory view's table: one section of a memory image as rows of 16
// bytes, a column per cell of 1, 2 or 4 bytes in hexadecimal (highest address first, as a
// little-endian value reads) and an "Ascii" column. It also answers the view's address questions
// and runs its byte search.
//
// The model holds the image, not the section's buffer: the image may replace a buffer (a new
// file, a read), and the model then shows the new one at the next question instead of reading
// freed memory. The view resets the model when it learns of such a change.
class FlashData : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kBytesPerRow = 16;
    static constexpr int kCellMargin = 20;

    FlashData(MemoryManager *image, const QFont &font, uint32_t cellSize);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // False (and nothing changes) when the size is the one shown already.
    bool setCellSize(uint32_t size);
    void updateFont(const QFont &font);
    // Starts over after the image's bytes changed under the model (same section, search kept).
    void reload();

    int bufferSize() const;
    int bytesPerRow() const { return kBytesPerRow; }
    uint32_t startAddress() const;
    uint32_t cellSize() const { return cells; }
    MemoryTypes section() const { return currentSection; }
    int searchPosition() const { return searchOffset; }

    // Throw std::out_of_range for an address outside the shown buffer.
    int rowOfAddress(uint32_t address) const;
    int columnOfAddress(uint32_t address) const;

    // The address of the first byte of the next match of `needle` (typed most significant byte
    // first), searching from the search position to the end and then before it.
    std::optional<uint32_t> find(const QByteArray &needle) const;
    void setSearchPositionAfter(const QModelIndex &index);

public slots:
    void setSection(int section);

private:
    int cellsPerRow() const { return kBytesPerRow / int(cells); }
    const MemoryBuffer *buffer() const;
    QByteArray bytes() const;
    int offsetOf(uint32_t address) const;
    // Row `row` as a screen reader reads it: "<address>: <cells>, Ascii: <characters>".
    QString rowText(int row) const;

    MemoryManager *image;
    MemoryTypes currentSection = CODE;
    uint32_t cells;
    QSize characterSize;
    int searchOffset = 0;
};

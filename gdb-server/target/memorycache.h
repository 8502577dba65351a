#pragma once

// Target memory read while the target is halted: a sorted list of byte blocks that never overlap
// and never touch (one block's end is never another's start); inserting merges. Worker thread
// only, under the GDB command lock.

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>

class MemoryCache : public QObject
{
    Q_OBJECT
public:
    struct Block
    {
        uint32_t address = 0;
        QByteArray data;

        uint64_t end() const { return uint64_t(address) + uint64_t(data.size()); }
    };

    using QObject::QObject;

    // The longest run of cached bytes from `address` on, at most `length` bytes; empty when
    // `address` itself is not cached.
    QByteArray read(uint32_t address, uint32_t length) const;
    // Adds `bytes` at `address`; they replace cached bytes they overlap.
    void insert(uint32_t address, const QByteArray &bytes);
    void clear();

    const QList<Block> &blocks() const { return m_blocks; }

private:
    // The first block whose end is above `address` (inclusive: at or above).
    int firstEndingAfter(uint64_t address, bool inclusive) const;

    QList<Block> m_blocks;
};

/*
 * Keeps bytes already read in a sorted list of separate blocks. read() and insert() both find
 * their place with firstEndingAfter(), which relies on that order, so insert() must restore it
 * each time by merging.
 */
#include "target/memorycache.h"

#include <algorithm>

int MemoryCache::firstEndingAfter(uint64_t address, bool inclusive) const
{
    // Sorted blocks that do not overlap also have ascending ends, which this binary search needs.
    const auto found = std::partition_point(
            m_blocks.cbegin(), m_blocks.cend(), [address, inclusive](const Block &block) {
                return inclusive ? block.end() < address : block.end() <= address;
            });
    return int(found - m_blocks.cbegin());
}

QByteArray MemoryCache::read(uint32_t address, uint32_t length) const
{
    // Blocks never touch, so a run of cached bytes lies within one block.
    const int index = firstEndingAfter(address, false);
    if (length == 0 || index >= m_blocks.size() || m_blocks.at(index).address > address)
        return {};
    const Block &block = m_blocks.at(index);
    const uint64_t available = block.end() - address;
    // The run stops at the block's end: with 0x100 to 0x10F cached, 8 bytes asked at 0x10C give 4.
    return block.data.mid(int(address - block.address), int(std::min<uint64_t>(length, available)));
}

void MemoryCache::insert(uint32_t address, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    uint64_t start = address;
    uint64_t end = uint64_t(address) + uint64_t(bytes.size());
    // Every block that overlaps or touches [start, end) joins; a growing end lets a chain of
    // touching blocks join.
    const int first = firstEndingAfter(start, true);
    // The inclusive search also finds a block ending exactly at `start`: 8 bytes inserted at 0x110
    // extend a block 0x100 to 0x10F into one of 24 bytes.
    int last = first;
    while (last < m_blocks.size() && m_blocks.at(last).address <= end) {
        start = std::min<uint64_t>(start, m_blocks.at(last).address);
        end = std::max(end, m_blocks.at(last).end());
        ++last;
    }
    QByteArray merged(int(end - start), '\0');
    for (int i = first; i < last; ++i) {
        const Block &block = m_blocks.at(i);
        merged.replace(int(block.address - start), block.data.size(), block.data);
    }
    // The new bytes are copied last so that they win over older ones.
    merged.replace(int(address - start), bytes.size(), bytes);
    m_blocks.remove(first, last - first);
    m_blocks.insert(first, Block{uint32_t(start), merged});
}

void MemoryCache::clear()
{
    m_blocks.clear();
}

#include "target/flashalgo/flashsectorlayout.h"

#include "target/flashalgo/armprogramminginfo.h"
#include "base/memorymanager.h"

#include <algorithm>

namespace {

// Offsets are flash addresses less the flash base, so no layout reaches past 4 GiB.
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;
// More sectors than any flash has: a bound on what a damaged pack can make the engine list.
constexpr int kMaxSectors = 1 << 20;

} // namespace

FlashSectorLayout::FlashSectorLayout(const QStringList &texts)
{
    for (const QString &text : texts)
        addText(text.trimmed());
}

FlashSectorLayout FlashSectorLayout::fromText(const QString &text, QChar separator)
{
    return FlashSectorLayout(text.split(separator, Qt::SkipEmptyParts));
}

void FlashSectorLayout::addText(const QString &text)
{
    // A text with "|" describes something other than a sector run and is left out.
    if (text.contains(QLatin1Char('|')))
        return;

    uint32_t size = 0;
    uint64_t count = 1;
    const int open = text.indexOf(QLatin1Char('['));
    bool ok = false;
    if (open < 0) {
        ok = ArmProgrammingInfo::parseHex(text, size);
    } else if (text.endsWith(QLatin1Char(']'))) {
        ok = ArmProgrammingInfo::parseHex(text.left(open), size);
        bool countOk = false;
        const qlonglong n
                = text.mid(open + 1, text.size() - open - 2).trimmed().toLongLong(&countOk);
        if (countOk && n < 1)
            return; // a run of no sectors
        ok = ok && countOk;
        count = uint64_t(n);
    }
    // A sector of 0 bytes, or a run past the address space, would repeat offsets without end.
    if (!ok || size == 0 || count > (kAddressSpace - m_next) / size
        || count > uint64_t(kMaxSectors - m_offsets.size())) {
        m_ignored << text;
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        m_offsets << uint32_t(m_next);
        m_next += size;
    }
}

QList<uint32_t> FlashSectorLayout::sectorsInRange(uint32_t flashBase, uint32_t start,
                                                  uint32_t end) const
{
    const uint32_t low = start - flashBase;
    const uint32_t high = end - flashBase;
    QList<uint32_t> inRange;
    for (uint32_t offset : m_offsets) {
        if (low <= offset && offset <= high)
            inRange << offset;
    }
    return inRange;
}

QList<uint32_t> FlashSectorLayout::sectorsInSpan(uint32_t flashBase, uint32_t start,
                                                 uint32_t length) const
{
    if (length == 0)
        return {};
    return sectorsInRange(flashBase, start, uint32_t(start + (length - 1)));
}

QList<FlashSectorLayout::ImageRun> FlashSectorLayout::imageRuns(const MemoryManager &image,
                                                                uint32_t flashBase,
                                                                MemoryTypes type) const
{
    const MemoryBuffer *buffer = image.getBuffer(type);
    if (!buffer)
        return {};
    if (image.holdsWholeBuffer(type)) {
        if (buffer->getData().isEmpty())
            return {};
        return {ImageRun{buffer->getStartAddress(), buffer->getData()}};
    }
    // Every held byte widened to the sectors it lies in.
    const uint64_t base = flashBase;
    const uint64_t layoutEnd = base + m_next;
    QList<MemoryManager::Span> covered;
    for (const MemoryManager::Span &span : image.getHeldSpans(type)) {
        const uint64_t below = std::min(span.end, base);
        if (span.start < below)
            covered.append({span.start, below});
        const uint64_t above = std::max(span.start, layoutEnd);
        if (above < span.end)
            covered.append({above, span.end});
        const uint64_t from = std::max(span.start, base);
        const uint64_t to = std::min(span.end, layoutEnd);
        if (from >= to)
            continue;
        // The last sector that starts at or below `from`, and each one up to `to`.
        auto sector = std::upper_bound(m_offsets.cbegin(), m_offsets.cend(),
                                       uint32_t(from - base));
        --sector;
        for (; sector != m_offsets.cend() && base + *sector < to; ++sector) {
            const uint64_t next = sector + 1 != m_offsets.cend() ? *(sector + 1) : m_next;
            covered.append({base + *sector, base + next});
        }
    }
    QList<ImageRun> runs;
    for (const MemoryManager::Span &span : MemoryManager::mergeSpans(covered)) {
        ImageRun run{uint32_t(span.start), QByteArray()};
        image.appendEmptyWords(run.bytes, int(span.end - span.start), type);
        image.getFromMemory(&run.bytes, run.address);
        runs.append(run);
    }
    return runs;
}

bool FlashSectorLayout::coversWholeBuffer(const MemoryManager &image, MemoryTypes type)
{
    return !image.heldSectorsOnly() || image.holdsWholeBuffer(type);
}

QList<uint32_t> FlashSectorLayout::sectorsInRuns(uint32_t flashBase,
                                                 const QList<ImageRun> &runs) const
{
    QList<uint32_t> offsets;
    for (const ImageRun &run : runs)
        offsets << sectorsInSpan(flashBase, run.address, uint32_t(run.bytes.size()));
    return offsets;
}

/*
 * Keeps a list of address regions and answers from it which memory kind an address has, where the
 * engine sees it and what memory map gdb gets. Derived forms fill the list through addRegion,
 * whose shorter overloads end in the longest one. The lookups go through regionOf, so they agree
 * on which region wins where regions overlap. The virtual methods here are the defaults for a form
 * that needs no translation of its own.
 */
#include "target/brisktapmemoryregions.h"

#include <algorithm>

BrisktapMemoryRegions::~BrisktapMemoryRegions() = default;

void BrisktapMemoryRegions::addRegion(MemoryRegionType type, uint32_t start, uint64_t end)
{
    addRegion(type, start, end, start, start);
}

void BrisktapMemoryRegions::addRegion(MemoryRegionType type, uint32_t start, uint64_t end,
                                      uint32_t targetStart)
{
    addRegion(type, start, end, targetStart, targetStart);
}

void BrisktapMemoryRegions::addRegion(MemoryRegionType type, uint32_t start, uint64_t end,
                                      uint32_t targetStart, uint32_t imageStart,
                                      uint32_t bytesPerTargetAddress)
{
    // The last value is at least 1, since targetAddress and imageAddress divide by it.
    if (end > start)
        m_regions.append({type, start, end, targetStart, imageStart,
                          std::max<uint32_t>(1, bytesPerTargetAddress)});
}

// A value beyond 32 bits fails the conversion and gives 0 as well: "0x1F" is 31, "100000000" is 0.
uint32_t BrisktapMemoryRegions::hexValue(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? value : 0;
}

const MemoryRegion *BrisktapMemoryRegions::regionOf(uint32_t address, uint32_t length) const
{
    // Searched from the back, so a region added later overrides an earlier one it overlaps. The
    // pointer refers into m_regions and must not be kept across another addRegion.
    for (auto it = m_regions.crbegin(); it != m_regions.crend(); ++it) {
        if (it->holds(address, length))
            return &*it;
    }
    return nullptr;
}

MemoryRegionType BrisktapMemoryRegions::regionTypeOf(uint32_t address, uint32_t length) const
{
    const MemoryRegion *region = regionOf(address, length);
    return region ? region->type : MemoryRegionType::None;
}

TargetAddress BrisktapMemoryRegions::targetAddress(uint32_t address, uint32_t length) const
{
    const MemoryRegion *region = regionOf(address, length);
    if (!region)
        return {MemoryRegionType::None, address};
    // With start 0x1000, targetStart 0x800 and 2 bytes an address, 0x1010 becomes 0x800 + 0x10 / 2
    // = 0x808.
    return {region->type,
            region->targetStart + (address - region->start) / region->bytesPerTargetAddress};
}

bool BrisktapMemoryRegions::imageAddress(uint32_t address, uint32_t length,
                                         uint32_t *imageAddress) const
{
    const MemoryRegion *region = regionOf(address, length);
    // On false the output is left as it was.
    if (!region || region->type != MemoryRegionType::Flash)
        return false;
    *imageAddress
            = region->imageStart + (address - region->start) / region->bytesPerTargetAddress;
    return true;
}

uint32_t BrisktapMemoryRegions::codeAddress(uint32_t address) const
{
    return address;
}

uint32_t BrisktapMemoryRegions::softwareBreakpointAddress(uint32_t address) const
{
    return codeAddress(address);
}

bool BrisktapMemoryRegions::holdsHardwareBreakpoint(uint32_t) const
{
    return true;
}

bool BrisktapMemoryRegions::writesFlashWhileDebugging() const
{
    return false;
}

uint64_t BrisktapMemoryRegions::gdbAddress(uint32_t address) const
{
    return address;
}

namespace {

struct Span
{
    // 64 bits, so that a region reaching the top of the address space can end at 0x100000000.
    uint64_t start;
    uint64_t end;
};

// The parts of [start, end) that none of `taken` covers, in address order.
QList<Span> uncovered(uint64_t start, uint64_t end, QList<Span> taken)
{
    std::sort(taken.begin(), taken.end(),
              [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Span> pieces;
    // `from` is the first address not yet dealt with. For [0, 100) with [20, 30) and [50, 120)
    // taken, the pieces are [0, 20) and [30, 50); the last span moves `from` to 120, which ends
    // the loop.
    uint64_t from = start;
    for (const Span &span : taken) {
        if (span.end <= from || span.start >= end)
            continue;
        if (span.start > from)
            pieces.append({from, span.start});
        from = std::max(from, span.end);
        if (from >= end)
            break;
    }
    if (from < end)
        pieces.append({from, end});
    return pieces;
}

QString element(const QString &typeName, uint64_t gdbStart, const Span &span,
                uint32_t flashBlockSize)
{
    // Only the start is in gdb's form; the length comes from the untranslated span, so gdbAddress
    // must keep distances within a region.
    const QString start = QString::number(gdbStart, 16);
    const QString length = QString::number(span.end - span.start, 16);
    if (typeName == QLatin1String("flash"))
        return QStringLiteral("<memory type=\"flash\" start=\"0x%1\" length=\"0x%2\"> "
                              "<property name=\"blocksize\">0x%3</property></memory>")
                .arg(start, length, QString::number(flashBlockSize, 16));
    return QStringLiteral("<memory type=\"%1\" start=\"0x%2\" length=\"0x%3\"/>")
            .arg(typeName, start, length);
}

} // namespace

QString BrisktapMemoryRegions::memoryMapElements(uint32_t flashBlockSize) const
{
    QList<const MemoryRegion *> ordered;
    for (const MemoryRegion &region : m_regions) {
        if (region.type == MemoryRegionType::Flash)
            ordered.append(&region);
    }
    for (const MemoryRegion &region : m_regions) {
        if (region.type != MemoryRegionType::Flash)
            ordered.append(&region);
    }
    QString text;
    QList<Span> taken;
    for (const MemoryRegion *region : ordered) {
        const QString typeName = region->type == MemoryRegionType::Flash ? QStringLiteral("flash")
                                                                         : QStringLiteral("ram");
        const QList<Span> pieces = uncovered(region->start, region->end, taken);
        for (const Span &piece : pieces)
            text += element(typeName, gdbAddress(uint32_t(piece.start)), piece, flashBlockSize);
        // Adding the new pieces is enough: the rest of the region was covered already.
        taken += pieces;
    }
    return text;
}

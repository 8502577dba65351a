/*
 * Serves gdb's memory reads and its memory map through the engine. readMemory() finds the region
 * that holds the whole range, then goes either straight to readTarget() or, for cacheable kinds,
 * through readCached(), which fills the cache and takes its answer from there. The cache works in
 * gdb addresses; translation to the engine's happens only in readTarget(). The engine is not owned
 * and must outlive this object.
 */
#include "target/memoryaccess.h"

#include "target/creatememoryregions.h"
#include "halvaneinterface.h"
#include "statustable.h"

#include <QJsonArray>

#include <algorithm>

const QByteArray MemoryAccess::kReadError = QByteArrayLiteral("E02");
const QByteArray MemoryAccess::kMemoryMapHeader = QByteArrayLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory "
        "Map V1.0//EN\" \"http://sourceware.org/gdb/gdb-memory-map.dtd\">");

// The regions and the core count are taken from the engine once, here, so the MCU must be set
// before construction.
MemoryAccess::MemoryAccess(HalvaneInterface *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_cache(new MemoryCache(this))
    , m_regions(createMemoryRegions(engine))
    , m_twoCores(engine->GetMcuInfoValue(QStringLiteral("Cores")).toArray().size() > 1)
{ }

MemoryAccess::~MemoryAccess() = default;

bool MemoryAccess::isCached(MemoryRegionType type) const
{
    return type == MemoryRegionType::Flash || (type == MemoryRegionType::Ram && !m_twoCores);
}

MemoryAccess::ReadResult MemoryAccess::failed() const
{
    return {false, {}, kReadError};
}

MemoryAccess::ReadResult MemoryAccess::readMemory(uint32_t address, uint32_t length)
{
    // An empty read succeeds without a region lookup or a probe check, whatever the address.
    if (length == 0)
        return {true, {}, {}};
    const MemoryRegion *region = m_regions->regionOf(address, length);
    if (!region)
        return failed();
    if (isCached(region->type))
        return readCached(address, length, region);
    QByteArray data;
    if (!readTarget(address, length, &data))
        return failed();
    return {true, data, {}};
}

bool MemoryAccess::readTarget(uint32_t address, uint32_t length, QByteArray *data)
{
    // Only the address and kind are translated; `length` stays in bytes. On failure `data` has
    // been resized already and its content must not be used.
    const TargetAddress target = m_regions->targetAddress(address, length);
    data->resize(int(length));
    return m_engine->ReadMemory(target.address, reinterpret_cast<uint8_t *>(data->data()),
                                length, uint8_t(target.kind))
            == 0;
}

MemoryAccess::ReadResult MemoryAccess::readCached(uint32_t address, uint32_t length,
                                                  const MemoryRegion *region)
{
    QByteArray result;
    bool readFromTarget = false;
    // A miss leaves `address` and `length` alone: the fetched bytes go into the cache and the next
    // pass picks them up. As a fetch covers at least all that remains, one call reads the target
    // at most once.
    while (length > 0) {
        const QByteArray chunk = m_cache->read(address, length);
        if (!chunk.isEmpty()) {
            result += chunk;
            address += uint32_t(chunk.size());
            length -= uint32_t(chunk.size());
            continue;
        }
        const uint32_t wanted = std::max(length, kReadAheadBytes);
        // Read-ahead must not cross the region's end. A 4-byte miss asks for 256 bytes; with only
        // 128 left in the region, the lookup does not return the same region and just the 4 are
        // read.
        const uint32_t size = m_regions->regionOf(address, wanted) == region ? wanted : length;
        QByteArray buffer;
        if (!readTarget(address, size, &buffer))
            return failed();
        readFromTarget = true;
        m_cache->insert(address, buffer);
    }
    // Bytes kept from before are the target's only while its probe still answers.
    if (!readFromTarget && !probeAnswers())
        return failed();
    return {true, result, {}};
}

// Without this check, a read served wholly from the cache would succeed even with the probe
// unplugged.
bool MemoryAccess::probeAnswers()
{
    uint8_t statusByte = 0;
    return m_engine->ReadDeviceStatusByte(&statusByte) == Status::Success;
}

void MemoryAccess::clearCache()
{
    m_cache->clear();
}

uint32_t MemoryAccess::flashBlockSize() const
{
    // "Sectors" lists the flash's sector groups as "<size>[<count>]" in hexadecimal, as a JSON
    // array or as one text joined with ";"; the first group's size is the block size.
    const QJsonValue sectors = m_engine->GetMcuInfoValue(QStringLiteral("Sectors"));
    const QString first = sectors.isArray() ? sectors.toArray().at(0).toString()
                                            : sectors.toString().section(QLatin1Char(';'), 0, 0);
    bool ok = false;
    // For example "4000[8]" gives 0x4000. An empty array or missing value yields an empty text,
    // which fails to parse and leads to the default.
    const uint size = first.section(QLatin1Char('['), 0, 0).trimmed().toUInt(&ok, 16);
    return ok && size != 0 ? size : kDefaultFlashBlockSize;
}

QString MemoryAccess::memoryMapXml() const
{
    return m_regions->memoryMapElements(flashBlockSize());
}

QByteArray MemoryAccess::memoryMapDocument() const
{
    return kMemoryMapHeader + QByteArrayLiteral("<memory-map>") + memoryMapXml().toUtf8()
            + QByteArrayLiteral("</memory-map>");
}

#pragma once

// Target memory reads for the GDB engine adapter. A read must lie within one memory region; it
// reaches the engine with the region's kind, at the address the region translates it to. In
// flash and RAM it goes through the read cache and reads ahead (at least kReadAheadBytes, where
// the region allows), so a run of small reads costs one engine read per block; other regions
// (peripheral and system registers, whose reads have side effects and whose values change on
// their own) are read exactly as asked and never cached. On a two-core MCU the other core may
// change RAM at any time, so only flash is cached there. The adapter clears the cache whenever
// the target may have changed (run, step, writes, reset, erase, programming, a software
// breakpoint set or removed). Worker thread only, under the GDB command lock.

#include "target/brisktapmemoryregions.h"
#include "target/memorycache.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class HalvaneInterface;

class MemoryAccess : public QObject
{
    Q_OBJECT
public:
    static constexpr uint32_t kReadAheadBytes = 256;
    // A "Sectors" value without a usable size still needs a non-zero flash block size in gdb's
    // memory map (gdb divides by it when it loads).
    static constexpr uint32_t kDefaultFlashBlockSize = 0x400;
    static const QByteArray kReadError;
    // The XML declaration and document type of gdb's memory-map document.
    static const QByteArray kMemoryMapHeader;

    struct ReadResult
    {
        bool ok = false;
        QByteArray data;
        QByteArray error;
    };

    explicit MemoryAccess(HalvaneInterface *engine, QObject *parent = nullptr);
    ~MemoryAccess() override;

    ReadResult readMemory(uint32_t address, uint32_t length);
    void clearCache();

    // The memory elements of gdb's memory map.
    QString memoryMapXml() const;
    // The whole memory-map document, from the XML declaration to "</memory-map>".
    QByteArray memoryMapDocument() const;

    const BrisktapMemoryRegions &regions() const { return *m_regions; }

private:
    bool isCached(MemoryRegionType type) const;
    uint32_t flashBlockSize() const;
    ReadResult failed() const;
    // The engine's read of exactly `length` bytes at gdb's `address`, translated to the engine's
    // memory kind and address; false when it fails.
    bool readTarget(uint32_t address, uint32_t length, QByteArray *data);
    ReadResult readCached(uint32_t address, uint32_t length, const MemoryRegion *region);
    // The probe answers its status read (no target transfer): the cache may answer for it.
    bool probeAnswers();

    HalvaneInterface *const m_engine;
    MemoryCache *const m_cache;
    std::unique_ptr<BrisktapMemoryRegions> m_regions;
    bool m_twoCores;
};

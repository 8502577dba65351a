#pragma once

#include "simpicpartconfig.h"

#include <QList>
#include <QVector>

// The memories of a simulated PIC: one run of cells per region of the part configuration, each
// cell holding the region's mask bits when erased. Programming ANDs into a cell, as flash does,
// so a write over cells that were not erased reads back wrong. The device-ID region holds the
// part's ID: in one cell, or spread little-endian over byte cells.
class SimPicMemory
{
public:
    struct Region
    {
        SimPicPartConfig::Region layout;
        QVector<quint32> cells;

        int index(quint32 address) const { return int((address - layout.start) / layout.step); }
    };

    explicit SimPicMemory(const SimPicPartConfig &config);

    Region *regionAt(quint32 address);
    const Region *regionAt(quint32 address) const;
    Region *regionOf(SimPicPartConfig::RegionKind kind);
    const Region *regionOf(SimPicPartConfig::RegionKind kind) const;

    // Cells of a region, one value per cell (empty when the part has no such region).
    QVector<quint32> cells(SimPicPartConfig::RegionKind kind) const;
    void setCells(SimPicPartConfig::RegionKind kind, const QVector<quint32> &cells);
    // Flips one bit of the cell at an address (a fault after a write).
    bool flipBit(quint32 address, int bit);
    // Erases `cellCount` cells from `firstCell` on (clipped to the region).
    static void erase(Region &region, quint32 firstCell, quint32 cellCount);
    static void eraseAll(Region &region) { erase(region, 0, region.layout.cells); }

private:
    QList<Region> m_regions;
};

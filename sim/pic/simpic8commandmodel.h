#pragma once

#include "simicspmodel.h"
#include "simpicmemory.h"
#include "simpicpartconfig.h"

#include <QHash>
#include <QList>
#include <QVector>

// The PIC10/12/16/18 part that speaks the numbered commands of a command-set file: an address
// pointer (PC) that walks the part's regions, data latches that a begin-programming command burns
// in, bulk and row erases, and the access request that opens a debug-executive area above the
// user IDs for the next erase or program command. Programming ANDs into a cell, as flash does,
// so a write over cells that were not erased reads back wrong.
//
// Framing (the probe's start bit): data and addresses arrive shifted left by one, reads leave
// shifted left by one. Not thread-safe on its own: the port that owns it serialises every call.
class SimPic8CommandModel : public SimIcspModel
{
public:
    explicit SimPic8CommandModel(const SimPicPartConfig &config);

    quint32 command(quint8 code, std::optional<quint32> value, int width,
                    QStringList &events) override;
    void resetPulse(QStringList &events) override;
    void leaveProgramMode() override;
    SimPicMemory &memory() override { return m_memory; }

    quint32 pc() const { return m_pc; }
    // Cells of a region, one word per cell (empty when the part has no such region).
    QVector<quint32> cells(SimPicPartConfig::RegionKind kind) const { return m_memory.cells(kind); }
    void setCells(SimPicPartConfig::RegionKind kind, const QVector<quint32> &cells)
    {
        m_memory.setCells(kind, cells);
    }
    // Flips one bit of the cell at an address (a fault after a write).
    bool flipBit(quint32 address, int bit) { return m_memory.flipBit(address, bit); }

private:
    void program(quint32 address, quint32 data, bool accessHeld, QStringList &events);
    void programLatches(QStringList &events);
    void bulkErase(std::optional<quint32> selection, QStringList &events);
    void rowErase(QStringList &events);
    quint32 read(QStringList &events);
    void step();

    SimPicPartConfig m_config;
    SimPicMemory m_memory;
    quint32 m_pc = 0;
    QHash<quint32, quint32> m_latches; // address -> data
    bool m_accessGranted = false;
};

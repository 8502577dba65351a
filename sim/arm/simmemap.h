#pragma once

#include "simaccessport.h"

#include <QtGlobal>

#include <functional>

class SimBus;

// A MEM-AP in front of the simulated bus: CSW 0x00, TAR 0x04, DRW 0x0C, BD0-BD3 0x10-0x1C,
// CFG 0xF4, BASE 0xF8, IDR 0xFC. TAR auto-increments inside its boundary and wraps there, as the
// hardware does, so a block that crosses the boundary lands at the wrong addresses. With packed
// transfers (CSW AddrInc 10) and a narrow size, one DRW transfer makes 4 / size accesses.
class SimMemAp : public SimAccessPort
{
public:
    static constexpr quint8 kCsw = 0x00;
    static constexpr quint8 kTar = 0x04;
    static constexpr quint8 kDrw = 0x0C;
    static constexpr quint8 kBd0 = 0x10;
    static constexpr quint8 kCfg = 0xF4;
    static constexpr quint8 kBase = 0xF8;
    static constexpr quint8 kIdr = 0xFC;

    // romTable: the address BASE reads (4 KiB aligned).
    SimMemAp(SimBus &bus, quint32 idr, quint32 tarBoundary, quint32 romTable);

    // reg is the AP register address (APBANKSEL:A[3:2]). False is a bus error on DRW or BDn.
    bool read(quint8 reg, quint32 &value) override;
    bool write(quint8 reg, quint32 value) override;
    // Bus accesses (DRW, BDn) fault while this says no: a secured chip's MEM-AP.
    void setBusAccessAllowed(std::function<bool()> allowed) { m_busAllowed = std::move(allowed); }

    quint32 csw() const { return m_csw; }
    quint32 tar() const { return m_tar; }
    quint32 tarBoundary() const { return m_tarBoundary; }

private:
    int accessSize() const;
    int accessesPerTransfer() const;
    void incrementTar();

    SimBus &m_bus;
    quint32 m_idr;
    quint32 m_tarBoundary;
    quint32 m_romTable;
    // CSW: Size [2:0], AddrInc [5:4], DeviceEn [6] reads 1, Prot and Mode bits are kept.
    quint32 m_csw = 0x00000002;
    quint32 m_tar = 0;
    std::function<bool()> m_busAllowed;
};


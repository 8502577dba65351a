#include "simmemap.h"

#include "simbus.h"

namespace {
constexpr quint32 kCswDeviceEn = 1u << 6;
constexpr quint32 kCswAddrIncMask = 3u << 4;
constexpr quint32 kCswAddrIncPacked = 2u << 4;
} // namespace

SimMemAp::SimMemAp(SimBus &bus, quint32 idr, quint32 tarBoundary, quint32 romTable)
    : m_bus(bus)
    , m_idr(idr)
    , m_tarBoundary(tarBoundary)
    , m_romTable(romTable)
{ }

int SimMemAp::accessSize() const
{
    switch (m_csw & 7) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 0;
    }
}

int SimMemAp::accessesPerTransfer() const
{
    // Packed: one DRW transfer carries as many narrow accesses as fit its 32 bits, each on the
    // byte lanes of its own address.
    const int size = accessSize();
    return (m_csw & kCswAddrIncMask) == kCswAddrIncPacked && size ? 4 / size : 1;
}

void SimMemAp::incrementTar()
{
    // AddrInc 01 single and 10 packed both advance by the access size; 00 leaves TAR.
    if (!(m_csw & kCswAddrIncMask))
        return;
    const quint32 mask = m_tarBoundary - 1;
    m_tar = (m_tar & ~mask) | ((m_tar + quint32(accessSize())) & mask);
}

bool SimMemAp::read(quint8 reg, quint32 &value)
{
    if ((reg == kDrw || (reg >= kBd0 && reg < kBd0 + 0x10)) && m_busAllowed && !m_busAllowed())
        return false;
    switch (reg) {
    case kCsw:
        value = m_csw | kCswDeviceEn;
        return true;
    case kTar:
        value = m_tar;
        return true;
    case kDrw: {
        const int size = accessSize();
        if (!size)
            return false;
        value = 0;
        for (int i = accessesPerTransfer(); i > 0; --i) {
            const quint32 address = m_tar & ~quint32(size - 1);
            quint32 data = 0;
            if (!m_bus.read(address, size, data, SimBusMaster::Debugger))
                return false;
            // Narrow reads come back on their byte lanes of the 32-bit data bus.
            value |= size == 4 ? data : data << (8 * (address & 3));
            incrementTar();
        }
        return true;
    }
    case kCfg:
        value = 0;
        return true;
    case kBase:
        // ROM table address, with "entry present" and the ADIv5 format bit.
        value = m_romTable | 0x3;
        return true;
    case kIdr:
        value = m_idr;
        return true;
    default:
        break;
    }
    if (reg >= kBd0 && reg < kBd0 + 16) {
        quint32 data = 0;
        if (!m_bus.read((m_tar & ~0xFu) | (reg & 0xC), 4, data, SimBusMaster::Debugger))
            return false;
        value = data;
        return true;
    }
    value = 0;
    return true;
}

bool SimMemAp::write(quint8 reg, quint32 value)
{
    if ((reg == kDrw || (reg >= kBd0 && reg < kBd0 + 0x10)) && m_busAllowed && !m_busAllowed())
        return false;
    switch (reg) {
    case kCsw:
        m_csw = value & ~(kCswDeviceEn | (1u << 7));
        return true;
    case kTar:
        m_tar = value;
        return true;
    case kDrw: {
        const int size = accessSize();
        if (!size)
            return false;
        for (int i = accessesPerTransfer(); i > 0; --i) {
            const quint32 address = m_tar & ~quint32(size - 1);
            // A narrow write takes its data from the address's byte lanes.
            const quint32 data = size == 4
                    ? value
                    : (value >> (8 * (address & 3))) & ((1u << (8 * size)) - 1);
            if (!m_bus.write(address, size, data, SimBusMaster::Debugger))
                return false;
            incrementTar();
        }
        return true;
    }
    default:
        break;
    }
    if (reg >= kBd0 && reg < kBd0 + 16)
        return m_bus.write((m_tar & ~0xFu) | (reg & 0xC), 4, value, SimBusMaster::Debugger);
    return true;
}

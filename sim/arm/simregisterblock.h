#pragma once

#include "simbusdevice.h"
#include "simpartdescription.h"

#include <QHash>

// The part's plain peripheral registers: identity words and simple read/write registers taken
// from the part description. Addresses of the block's pages that name no register read 0 and
// ignore writes.
class SimRegisterBlock : public SimBusDevice
{
public:
    explicit SimRegisterBlock(const QList<SimPartDescription::Register> &registers);

    bool contains(quint32 address) const;
    bool read(quint32 address, int size, quint32 &value, SimBusMaster master) override;
    bool write(quint32 address, int size, quint32 value, SimBusMaster master) override;

    // The 1 KiB pages that hold at least one register, for mapping.
    QList<quint32> pages() const;

private:
    struct Entry
    {
        quint32 value = 0;
        bool writable = false;
    };
    QHash<quint32, Entry> m_registers;
};

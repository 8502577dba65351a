#pragma once

#include "simavrcore.h"
#include "simavrmemory.h"
#include "simavrpartdescription.h"

#include <QList>
#include <QString>

// The chip core behind the UPDI, PDI and ISP fronts of one simulated AVR part: flash and EEPROM
// with their page buffers, the fuse bytes, the lock state, the signature, the power state and the
// NVM controller's busy time. The fronts decide which commands reach it; the chip keeps a log of
// every NVM operation (and every refused one) for the tests.
class SimAvrChip
{
public:
    enum class Memory { Flash, Eeprom };

    // One NVM operation as the chip carried it out or refused it.
    struct NvmEvent
    {
        QString operation; // "write page", "erase-write page", "chip erase", "write fuse", ...
        quint32 address = 0; // offset in the memory, or the fuse index
        bool refused = false;
        QString note;
    };

    explicit SimAvrChip(const SimAvrPartDescription &part);

    const SimAvrPartDescription &part() const { return m_part; }

    // Power from the probe's target supply: below the part's minimum the chip is off. Losing
    // power drops the programming state the fronts keep (they ask isPowered and powerCycles).
    void setSupplyVolts(float volts);
    bool isPowered() const { return m_powered; }
    int powerCycles() const { return m_powerCycles; }

    // debugWIRE: active on a part that has it when DWEN (high fuse bit 6) was programmed (0) at
    // the last power-up and the line has not disabled it since; the disable lasts until
    // power-off.
    bool debugWireActive() const
    {
        return m_part.debugWire && m_dwenAtPowerUp && !m_debugWireDisabled;
    }
    void disableDebugWire();

    SimAvrMemory &memory(Memory which) { return which == Memory::Flash ? m_flash : m_eeprom; }
    const SimAvrMemory &memory(Memory which) const
    {
        return which == Memory::Flash ? m_flash : m_eeprom;
    }
    // The CPU the debug fronts stop, run and step; it runs a burst per probe exchange.
    SimAvrCore &core() { return m_core; }
    QByteArray fuses() const { return m_fuses; }
    void setFuses(const QByteArray &fuses) { m_fuses = fuses; }
    bool writeFuse(int index, quint8 value);
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }
    QByteArray signature() const { return m_part.signature; }
    // One fuse or signature byte; 0xFF (an erased cell) past the part's bytes.
    quint8 fuse(int index) const { return byteAt(m_fuses, index); }
    quint8 signatureByte(int index) const { return byteAt(m_part.signature, index); }

    // Flash and the lock, and the EEPROM unless the part preserves it; the fuses stay.
    void chipErase();

    // The NVM controller is busy for this many status reads after each operation; -1 for ever.
    void setBusyPolls(int polls) { m_busyPolls = polls; }
    void startOperation() { m_busyLeft = m_busyPolls; }
    // One status read: true while the last operation still runs.
    bool pollBusy();

    void log(const QString &operation, quint32 address, bool refused = false,
             const QString &note = QString());
    QList<NvmEvent> nvmLog() const { return m_log; }
    void clearNvmLog() { m_log.clear(); }

private:
    static quint8 byteAt(const QByteArray &bytes, int index)
    {
        return index >= 0 && index < bytes.size() ? quint8(bytes.at(index)) : 0xFF;
    }

    SimAvrPartDescription m_part;
    SimAvrMemory m_flash;
    SimAvrMemory m_eeprom;
    SimAvrCore m_core;
    QByteArray m_fuses;
    bool m_locked = false;
    bool m_powered = false;
    bool m_dwenAtPowerUp = false;
    bool m_debugWireDisabled = false;
    int m_powerCycles = 0;
    int m_busyPolls = 1;
    int m_busyLeft = 0;
    QList<NvmEvent> m_log;
};

/*
 * Keeps the power, fuse, lock and busy state of a simulated AVR part and logs the NVM operations
 * made on it. A supply edge either resets the core and latches DWEN or drops the volatile state.
 * Fuse writes and chip erases start a busy period, which pollBusy counts down one status read at a
 * time.
 */
#include "simavrchip.h"

namespace {
constexpr int kHighFuse = 1;
constexpr quint8 kDwen = 0x40;
} // namespace

SimAvrChip::SimAvrChip(const SimAvrPartDescription &part)
    : m_part(part)
    , m_flash(part.flashSize, part.flashPageSize)
    , m_eeprom(part.eepromSize, part.eepromPageSize)
    , m_core(m_flash)
    , m_fuses(part.fuses)
{ }

void SimAvrChip::setSupplyVolts(float volts)
{
    const bool powered = volts >= m_part.minimumVolts;
    if (powered == m_powered)
        return;
    m_powered = powered;
    if (powered) {
        m_core.reset();
        // DWEN is latched here, so a fuse write while powered changes debugWIRE only from the next
        // power-up.
        m_dwenAtPowerUp
                = m_fuses.size() > kHighFuse && (quint8(m_fuses.at(kHighFuse)) & kDwen) == 0;
    } else {
        m_debugWireDisabled = false;
        ++m_powerCycles;
        // The page buffers are volatile; the controller forgets its operation.
        m_flash.clearBuffer();
        m_eeprom.clearBuffer();
        m_busyLeft = 0;
    }
}

void SimAvrChip::disableDebugWire()
{
    if (!debugWireActive())
        return;
    m_debugWireDisabled = true;
    log(QStringLiteral("debugWIRE disabled"), 0);
}

bool SimAvrChip::writeFuse(int index, quint8 value)
{
    if (index < 0 || index >= m_fuses.size()) {
        log(QStringLiteral("write fuse"), quint32(index), true, QStringLiteral("no such fuse"));
        return false;
    }
    m_fuses[index] = char(value);
    log(QStringLiteral("write fuse"), quint32(index));
    startOperation();
    return true;
}

void SimAvrChip::chipErase()
{
    m_flash.eraseAll();
    m_flash.clearBuffer();
    if (!m_part.preserveEeprom)
        m_eeprom.eraseAll();
    m_locked = false;
    log(QStringLiteral("chip erase"), 0);
    startOperation();
}

// With the default of one busy poll, the first read after an operation gives true and the second
// false; a negative count is never lowered.
bool SimAvrChip::pollBusy()
{
    if (m_busyLeft < 0)
        return true;
    if (m_busyLeft == 0)
        return false;
    --m_busyLeft;
    return true;
}

void SimAvrChip::log(const QString &operation, quint32 address, bool refused, const QString &note)
{
    m_log.append({operation, address, refused, note});
}

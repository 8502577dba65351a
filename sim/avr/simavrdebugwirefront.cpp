#include "simavrdebugwirefront.h"

#include "simavrchip.h"

namespace {
constexpr quint32 kBreak = 0;
constexpr quint32 kLineControlStep = 2;
constexpr quint8 kDisable = 0x06;
} // namespace

SimAvrDebugWireFront::SimAvrDebugWireFront(SimAvrChip &chip)
    : m_chip(chip)
{ }

void SimAvrDebugWireFront::lineControl(quint32 value)
{
    if (!m_chip.isPowered() || !m_chip.debugWireActive())
        return;
    // Both stop the core and leave the line in command mode.
    if (value == kBreak || value == kLineControlStep)
        m_commandMode = true;
}

void SimAvrDebugWireFront::send(quint8 byte)
{
    if (!m_commandMode || !m_chip.isPowered())
        return;
    if (byte == kDisable)
        m_chip.disableDebugWire();
}

void SimAvrDebugWireFront::release()
{
    m_commandMode = false;
}

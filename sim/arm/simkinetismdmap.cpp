/*
 * Answers the debugger's register accesses by asking the Chip callbacks for live state and by
 * passing control requests on to them. Only the control bits, the erase acknowledge and the write
 * log are held here.
 */
#include "simkinetismdmap.h"

#include <QList>

SimKinetisMdmAp::SimKinetisMdmAp(Chip chip)
    : m_chip(std::move(chip))
{ }

bool SimKinetisMdmAp::read(quint8 reg, quint32 &value)
{
    switch (reg) {
    case 0x00:
        value = kStatusFlashReady | (m_eraseAcknowledged ? kStatusEraseAck : 0)
                | (m_chip.secure() ? kStatusSecure : 0)
                | (m_chip.massEraseEnabled() ? kStatusEraseEnabled : 0)
                | (m_chip.halted() ? kStatusHalted : 0);
        return true;
    case 0x04:
        value = m_control;
        return true;
    case 0xFC:
        value = kIdr;
        return true;
    default:
        value = 0;
        return true;
    }
}

bool SimKinetisMdmAp::write(quint8 reg, quint32 value)
{
    if (reg != 0x04)
        return true;
    m_controlWrites.append(value);
    // The erase bit is not kept, so Control reads back with it already clear.
    m_control = value & (kControlDebugRequest | kControlHoldReset);
    // The request is taken only while the erase is enabled; it is done at once.
    if ((value & kControlErase) && m_chip.massEraseEnabled()) {
        m_eraseAcknowledged = true;
        ++m_massErases;
        m_chip.massErase();
    }
    // The core gets its control bits on each Control write, after an erase if one was taken.
    m_chip.control(m_control & kControlHoldReset, m_control & kControlDebugRequest);
    return true;
}

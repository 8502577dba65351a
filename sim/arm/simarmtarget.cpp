/*
 * Assembles one Cortex-M target and ties its pieces together with callbacks. Debugger traffic runs
 * from the debug port through the MEM-AP to the bus, where memory, peripherals and the core's own
 * registers answer. A system reset or an asserted nRST reaches the core, whose handler resets the
 * flash interfaces and latches the security state again. On parts with an MDM-AP, that state
 * closes the MEM-AP's bus access, and the MDM-AP's hold acts as a second reset source beside nRST.
 */
#include "simarmtarget.h"

#include "simarmdebugport.h"
#include "simbus.h"
#include "simcortexmcore.h"
#include "simflashcontroller.h"
#include "simmemap.h"
#include "simregisterblock.h"
#include "simromtable.h"
#include "simkinetismdmap.h"
#include "simstmlxflashinterface.h"

#include <algorithm>
#include <vector>

namespace {
// Unicorn maps Cortex-M memory in pages of 1 KiB.
constexpr quint32 kDeviceWindow = 0x400;
} // namespace

SimArmTarget::SimArmTarget(const SimPartDescription &part)
    : m_part(part)
    // Registers on the private peripheral bus are answered by the core's PPB.
    , m_memory(std::make_unique<SimPartBus>(part, kDeviceWindow, [](quint32 page) {
        return page >= SimCortexMCore::kPpbBase
                && page < SimCortexMCore::kPpbBase + SimCortexMCore::kPpbSize;
    }))
{
    // The core adds itself to the bus and reads its reset vector while it is being constructed, so
    // the memory has to exist first.
    m_core = std::make_unique<SimCortexMCore>(part, bus(), &m_memory->registers());
    m_core->setSystemResetHandler([this] {
        flashController().reset();
        if (SimStmLxFlashInterface *stm = stmFlashInterface())
            stm->reset();
        latchSecurity();
    });
    // The option reload resets the chip as a system reset request does.
    if (SimStmLxFlashInterface *stm = stmFlashInterface())
        stm->setChipResetHandler([this] {
            // Written as the debugger because the core then resets at once; a CPU write would only
            // stop the current run first. The reset handler above calls the interface's reset()
            // while this call is still active.
            bus().write(SimCortexMCore::kAircr, 4, 0x05FA0004, SimBusMaster::Debugger);
        });
    m_memAp = std::make_unique<SimMemAp>(bus(), part.apIdr, part.effectiveTarBoundary(),
                                         SimRomTable::kBase);
    m_debugPort = std::make_unique<SimArmDebugPort>(part.dpidr);
    m_debugPort->addAccessPort(m_memAp.get());
    if (part.kinetisMdm) {
        SimKinetisMdmAp::Chip chip;
        chip.secure = [this] { return m_secured; };
        chip.massEraseEnabled = [this] { return m_massEraseEnabled; };
        chip.halted = [this] { return m_core->isHalted(); };
        chip.massErase = [this] {
            // The whole flash erased, and the configuration byte left unsecured.
            std::vector<quint8> erased(m_part.flash.size, 0xFF);
            erased[0x40C] = 0xFE;
            // Copied straight into the storage, since a plain bus write does not change flash. The
            // notification below is therefore needed to drop stale translated code.
            if (SimBus::Memory *flash = bus().memoryAt(m_part.flash.base, m_part.flash.size))
                std::copy(erased.begin(), erased.end(), flash->data);
            bus().notifyContentsChanged(m_part.flash.base, m_part.flash.size);
            latchSecurity();
        };
        chip.control = [this](bool hold, bool debugRequest) {
            m_mdmHold = hold;
            // Either source holds the core: releasing the MDM-AP's hold has no effect while nRST
            // is still asserted.
            m_core->setResetLine(m_resetAsserted || m_mdmHold);
            // A debug request halts the core once it is out of reset (DHCSR C_DEBUGEN|C_HALT).
            if (debugRequest && !m_core->isHeldInReset() && !m_core->isHalted())
                bus().write(0xE000EDF0, 4, 0xA05F0003, SimBusMaster::Debugger);
        };
        m_mdmAp = std::make_unique<SimKinetisMdmAp>(chip);
        m_debugPort->addAccessPort(m_mdmAp.get());
        m_memAp->setBusAccessAllowed([this] { return !m_secured; });
        // Delivered erased and unsecured.
        setKinetisFsec(0xFE);
    }
}

// Security changes only when this runs, so a reprogrammed configuration byte takes effect at the
// next reset.
void SimArmTarget::latchSecurity()
{
    if (!m_part.kinetisMdm || m_part.flash.size <= 0x40C)
        return;
    quint32 fsec = 0xFE;
    bus().read(m_part.flash.base + 0x40C, 1, fsec, SimBusMaster::Debugger);
    // An erased byte, 0xFF, has SEC 11b and counts as secured with mass erase enabled; 0xFE has
    // SEC 10b and is unsecured.
    m_secured = (fsec & 0x3) != 0x2;
    m_massEraseEnabled = ((fsec >> 4) & 0x3) != 0x2;
}

void SimArmTarget::setKinetisFsec(quint8 fsec)
{
    if (SimBus::Memory *flash = bus().memoryAt(m_part.flash.base + 0x40C))
        flash->data[m_part.flash.base + 0x40C - flash->base] = fsec;
    bus().notifyContentsChanged(m_part.flash.base + 0x40C, 1);
    latchSecurity();
}

// Defined here because the header only forward-declares types that its unique_ptr members must
// delete.
SimArmTarget::~SimArmTarget() = default;

bool SimArmTarget::isValid() const
{
    return m_memory->isValid() && m_core->isValid();
}

QString SimArmTarget::errorString() const
{
    if (!m_memory->isValid())
        return QStringLiteral("out of memory for the flash");
    return m_core->errorString();
}

void SimArmTarget::setResetLine(bool asserted)
{
    m_resetAsserted = asserted;
    m_core->setResetLine(asserted || m_mdmHold);
    // The MDM-AP's debug request halts the core as it leaves reset.
    if (m_mdmAp && (m_mdmAp->control() & SimKinetisMdmAp::kControlDebugRequest)
        && !m_core->isHeldInReset() && !m_core->isHalted())
        bus().write(0xE000EDF0, 4, 0xA05F0003, SimBusMaster::Debugger);
}

void SimArmTarget::advance()
{
    m_core->advance(m_instructionsPerPacket);
}

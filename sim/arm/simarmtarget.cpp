#include "simarmtarget.h"

#include "simarmdebugport.h"
#include "simbus.h"
#include "simcortexmcore.h"
#include "simflashcontroller.h"
#include "simmemap.h"
#include "simregisterblock.h"
#include "simromtable.h"
#include "simstmlxflashinterface.h"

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
    m_core = std::make_unique<SimCortexMCore>(part, bus(), &m_memory->registers());
    m_core->setSystemResetHandler([this] {
        flashController().reset();
        if (SimStmLxFlashInterface *stm = stmFlashInterface())
            stm->reset();
    });
    // The option reload resets the chip as a system reset request does.
    if (SimStmLxFlashInterface *stm = stmFlashInterface())
        stm->setChipResetHandler([this] {
            bus().write(SimCortexMCore::kAircr, 4, 0x05FA0004, SimBusMaster::Debugger);
        });
    m_memAp = std::make_unique<SimMemAp>(bus(), part.apIdr, part.effectiveTarBoundary(),
                                         SimRomTable::kBase);
    m_debugPort = std::make_unique<SimArmDebugPort>(part.dpidr);
    m_debugPort->addAccessPort(m_memAp.get());
}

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
    m_core->setResetLine(asserted);
}

void SimArmTarget::advance()
{
    m_core->advance(m_instructionsPerPacket);
}

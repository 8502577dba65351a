/*
 * Assembles the simulated part and passes the probe's reset line and run time on to it.
 * Construction goes bottom up, from bus to hart to debug module to transport, because each
 * constructor takes references to parts already built.
 */
#include "simriscvtarget.h"

#include "simflashcontroller.h"
#include "simriscvdebugmodule.h"
#include "simriscvdtm.h"
#include "simriscvhart.h"

SimRiscvTarget::SimRiscvTarget(const SimRiscvPartDescription &part)
    : m_part(part)
    , m_memory(std::make_unique<SimPartBus>(part.common, SimRiscvPartDescription::kPageSize))
    , m_hart(std::make_unique<SimRiscvHart>(part, bus()))
    , m_debugModule(std::make_unique<SimRiscvDebugModule>(*m_hart, bus(), part.debugModuleVersion))
    , m_dtm(std::make_unique<SimRiscvDtm>(*m_debugModule, part.common.jtagIdcode, part.abits,
                                          part.idle))
{
    // The handler captures this, so the target must stay at one address; copying is deleted.
    m_debugModule->setSystemResetHandler([this] { flashController().reset(); });
}

SimRiscvTarget::~SimRiscvTarget() = default;

bool SimRiscvTarget::isValid() const
{
    return m_memory->isValid() && m_hart->isValid();
}

QString SimRiscvTarget::errorString() const
{
    // The bus is checked first, as the hart is built on it.
    if (!m_memory->isValid())
        return QStringLiteral("out of memory for the flash");
    return m_hart->errorString();
}

void SimRiscvTarget::setResetLine(bool asserted)
{
    m_resetAsserted = asserted;
    m_debugModule->setResetLine(asserted);
}

void SimRiscvTarget::advance()
{
    m_hart->advance(m_instructionsPerPacket);
}

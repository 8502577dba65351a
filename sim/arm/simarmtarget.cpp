#include "simarmtarget.h"

#include "simarmdebugport.h"
#include "simbus.h"
#include "simcortexmcore.h"
#include "simflashcontroller.h"
#include "simmemap.h"
#include "simregisterblock.h"
#include "simromtable.h"

namespace {
constexpr quint32 kFlashControllerWindow = 0x400;
} // namespace

SimArmTarget::SimArmTarget(const SimPartDescription &part)
    : m_part(part)
    , m_bus(std::make_unique<SimBus>())
    , m_registers(std::make_unique<SimRegisterBlock>(part.registers))
{
    for (const SimPartDescription::MemoryRange &ram : part.ram)
        m_bus->addMemory(ram.base, ram.size, true, 0x00);
    m_flash = m_bus->addMemory(part.flash.base, part.flash.size, false, part.flashErasedValue);
    m_flashController = std::make_unique<SimFlashController>(part, *m_bus, m_flash);
    m_bus->addDevice(part.flashControllerBase, kFlashControllerWindow, m_flashController.get());
    // Registers on the private peripheral bus are answered by the core's PPB.
    for (quint32 page : m_registers->pages()) {
        if (page < SimCortexMCore::kPpbBase
            || page >= SimCortexMCore::kPpbBase + SimCortexMCore::kPpbSize)
            m_bus->addDevice(page, 0x400, m_registers.get());
    }
    m_core = std::make_unique<SimCortexMCore>(part, *m_bus, m_registers.get());
    m_core->setSystemResetHandler([this] { m_flashController->reset(); });
    m_memAp = std::make_unique<SimMemAp>(*m_bus, part.apIdr, part.effectiveTarBoundary(),
                                         SimRomTable::kBase);
    m_debugPort = std::make_unique<SimArmDebugPort>(part.dpidr);
    m_debugPort->addAccessPort(m_memAp.get());
}

SimArmTarget::~SimArmTarget() = default;

bool SimArmTarget::isValid() const
{
    return m_flash && m_core->isValid();
}

QString SimArmTarget::errorString() const
{
    if (!m_flash)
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

QByteArray SimArmTarget::flashContents() const
{
    return QByteArray(reinterpret_cast<const char *>(m_flash), int(m_part.flash.size));
}

#include "simpartbus.h"

#include "simbus.h"
#include "simflashcontroller.h"
#include "simregisterblock.h"

#include <QList>

SimPartBus::SimPartBus(const SimPartDescription &part, quint32 windowSize,
                       const std::function<bool(quint32)> &ownRegisterPage)
    : m_flashSize(part.flash.size)
    , m_bus(std::make_unique<SimBus>())
    , m_registers(std::make_unique<SimRegisterBlock>(part.registers))
{
    for (const SimPartDescription::MemoryRange &ram : part.ram)
        m_bus->addMemory(ram.base, ram.size, true, 0x00);
    m_flash = m_bus->addMemory(part.flash.base, part.flash.size, false, part.flashErasedValue);
    m_flashController = std::make_unique<SimFlashController>(part, *m_bus, m_flash);
    m_bus->addDevice(part.flashControllerBase, windowSize, m_flashController.get());
    QList<quint32> windows;
    for (quint32 page : m_registers->pages()) {
        if (ownRegisterPage && ownRegisterPage(page))
            continue;
        const quint32 window = page & ~(windowSize - 1);
        if (!windows.contains(window)) {
            windows.append(window);
            m_bus->addDevice(window, windowSize, m_registers.get());
        }
    }
}

SimPartBus::~SimPartBus() = default;

QByteArray SimPartBus::flashContents() const
{
    return QByteArray(reinterpret_cast<const char *>(m_flash), int(m_flashSize));
}

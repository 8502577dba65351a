/*
 * Builds the bus of a simulated part and attaches RAM, flash, the flash devices and the identity
 * registers to it. The constructor does all the work in dependency order: the flash storage comes
 * first, because the devices that program it receive its pointer. Afterwards the object owns the
 * bus and the devices and hands out access to them.
 */
#include "simpartbus.h"

#include "simbus.h"
#include "simflashcontroller.h"
#include "simpsocsrom.h"
#include "simregisterblock.h"
#include "simstmlxflashinterface.h"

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
    if (part.flashInterfaceBase && m_flash) {
        m_stmFlash = std::make_unique<SimStmLxFlashInterface>(part, *m_bus, m_flash);
        // A device is mapped by whole windows, so the base is rounded down: 0x40023C00 with 4 KiB
        // windows is mapped at 0x40023000.
        m_bus->addDevice(part.flashInterfaceBase & ~(windowSize - 1), windowSize, m_stmFlash.get());
        m_bus->addDevice(SimStmLxFlashInterface::kOptionBase, windowSize, m_stmFlash.get());
        const quint32 flashBase = part.flash.base, flashSize = part.flash.size;
        m_bus->setReadOnlyWriteHandler([this, flashBase, flashSize](quint32 address, int size,
                                                                    quint32 value) {
            // The unsigned difference wraps for an address below the flash, so one comparison
            // checks both ends.
            return address - flashBase < flashSize
                    && m_stmFlash->writeFlash(address, size, value);
        });
    }
    if (part.psocSysreq) {
        m_psocSrom = std::make_unique<SimPsocSrom>(part, *m_bus, m_flash);
        m_bus->addDevice(part.psocSysreq & ~(windowSize - 1), windowSize, m_psocSrom.get());
    }
    QList<quint32> windows;
    for (quint32 page : m_registers->pages()) {
        if (ownRegisterPage && ownRegisterPage(page))
            continue;
        const quint32 window = page & ~(windowSize - 1);
        // Several register pages can share one larger window, which must be mapped only once.
        if (!windows.contains(window)) {
            windows.append(window);
            m_bus->addDevice(window, windowSize, m_registers.get());
        }
    }
}

// Defined here because the unique_ptr members need the complete types that the header only forward
// declares.
SimPartBus::~SimPartBus() = default;

QByteArray SimPartBus::flashContents() const
{
    return QByteArray(reinterpret_cast<const char *>(m_flash), int(m_flashSize));
}

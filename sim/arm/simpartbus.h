#pragma once

#include "simpartdescription.h"

#include <QByteArray>

#include <functional>
#include <memory>

class SimBus;
class SimFlashController;
class SimPsocSrom;
class SimRegisterBlock;
class SimStmLxFlashInterface;

// The memory side of a simulated part, built from its description: the bus with RAM, the flash
// (changed only through the flash controller) and the part's identity registers. Devices are
// mapped in windows of the CPU emulator's page size.
class SimPartBus
{
public:
    // windowSize: the emulator's page size (1 KiB on Cortex-M, 4 KiB on RV32). ownRegisterPage
    // tells the pages of identity registers another device answers (the Cortex-M private
    // peripheral bus); they are not mapped here.
    SimPartBus(const SimPartDescription &part, quint32 windowSize,
               const std::function<bool(quint32 page)> &ownRegisterPage = {});
    ~SimPartBus();
    SimPartBus(const SimPartBus &) = delete;
    SimPartBus &operator=(const SimPartBus &) = delete;

    // False when the flash storage could not be allocated.
    bool isValid() const { return m_flash != nullptr; }

    SimBus &bus() { return *m_bus; }
    SimRegisterBlock &registers() { return *m_registers; }
    SimFlashController &flashController() { return *m_flashController; }
    // The host-driven flash interface of the part, or null when it has none.
    SimStmLxFlashInterface *stmFlashInterface() { return m_stmFlash.get(); }
    // The PSoC 4-like system ROM of the part, or null when it has none.
    SimPsocSrom *psocSrom() { return m_psocSrom.get(); }
    QByteArray flashContents() const;

private:
    quint32 m_flashSize;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimRegisterBlock> m_registers;
    std::unique_ptr<SimFlashController> m_flashController;
    std::unique_ptr<SimStmLxFlashInterface> m_stmFlash;
    std::unique_ptr<SimPsocSrom> m_psocSrom;
    quint8 *m_flash = nullptr;
};

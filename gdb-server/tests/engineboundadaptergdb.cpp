/*
 * Joins a scripted gdb adapter to an engine for tests: register and memory requests go to the real
 * register map and MemoryAccess, while the rest stays with the scripted base class. The methods
 * here mainly convert between gdb's hexadecimal text and those two objects.
 */
#include "engineboundadaptergdb.h"

#include "target/createcoreregisters.h"
#include "halvaneinterface.h"
#include "rsp/hexconversions.h"

// Both the register map and the memory regions depend on the engine's MCU, so it must be set
// before this runs.
EngineBoundAdapterGdb::EngineBoundAdapterGdb(std::shared_ptr<TargetScript> script,
                                             HalvaneInterface *engine)
    : ScriptedAdapterGdb(std::move(script))
    , m_engine(engine)
    , m_registers(brisktap::createCoreRegisters(engine))
    , m_memory(engine)
{ }

EngineBoundAdapterGdb::~EngineBoundAdapterGdb() = default;

QByteArray EngineBoundAdapterGdb::readMemory(uint32_t address, uint32_t length)
{
    const MemoryAccess::ReadResult result = m_memory.readMemory(address, length);
    // Data goes out as hex digits, but the error is already reply text and must not be encoded
    // again.
    return result.ok ? result.data.toHex() : result.error;
}

QByteArray EngineBoundAdapterGdb::memoryMap()
{
    return m_memory.memoryMapDocument();
}

QByteArray EngineBoundAdapterGdb::writeRegister(const QByteArray &number, const QByteArray &value)
{
    bool ok = false;
    const uint32_t gdbNumber = hexToUInt(number, &ok);
    if (!ok || gdbNumber > 0xFF)
        return brisktap::CoreRegisters::kError;
    return m_registers->writeReply(int(gdbNumber), value);
}

QByteArray EngineBoundAdapterGdb::readAllRegisters()
{
    return m_registers->readAllReply();
}

QByteArray EngineBoundAdapterGdb::writeRegisters(const QByteArray &data)
{
    return m_registers->writeAllReply(data);
}

QByteArray EngineBoundAdapterGdb::readRegister(uint8_t number)
{
    return m_registers->readReply(number);
}

QString EngineBoundAdapterGdb::targetDescription()
{
    return m_registers->targetFeatures();
}

void EngineBoundAdapterGdb::selectCore(uint8_t core)
{
    // The register values held belong to the core being left, so they are dropped.
    m_registers->invalidate();
    m_engine->SelectCore(core);
}

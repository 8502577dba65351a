#pragma once

// A scripted adapter whose registers, memory reads, target description and memory map come from
// the server's register map and memory access over an engine (a FakeEngine in the tests), as
// the engine adapter answers them; the rest of the target stays scripted.

#include "target/coreregisters.h"
#include "target/memoryaccess.h"
#include "scriptedadaptergdb.h"

#include <memory>

class HalvaneInterface;

class EngineBoundAdapterGdb : public ScriptedAdapterGdb
{
    Q_OBJECT
public:
    EngineBoundAdapterGdb(std::shared_ptr<TargetScript> script, HalvaneInterface *engine);
    ~EngineBoundAdapterGdb() override;

    QByteArray readMemory(uint32_t address, uint32_t length) override;
    QByteArray memoryMap() override;
    QByteArray writeRegister(const QByteArray &number, const QByteArray &value) override;
    QByteArray readAllRegisters() override;
    QByteArray writeRegisters(const QByteArray &data) override;
    QByteArray readRegister(uint8_t number) override;
    QString targetDescription() override;
    void selectCore(uint8_t core) override;

private:
    HalvaneInterface *m_engine;
    std::unique_ptr<brisktap::CoreRegisters> m_registers;
    MemoryAccess m_memory;
};

#pragma once

#include "simbusdevice.h"
#include "simpartdescription.h"

#include <functional>
#include <optional>

class SimBus;

// A small memory-mapped flash controller, the only way to change the simulated flash. Register
// map (offsets from its base):
//   0x00 KEY     write 0x45670123 then 0xCDEF89AB to unlock
//   0x04 CTRL    bit 0 LOCK (reads 1 while locked; writing 1 locks again)
//   0x08 CMD     write 1 program, 2 erase sector, 3 erase all, 4 remove protection (erases all)
//   0x0C ADDR    flash address of the command
//   0x10 SRC     bus address of the data to program
//   0x14 LEN     bytes to program, at most one page, inside one page
//   0x18 STATUS  bit 0 BUSY, bit 1 ERR (write 1 to clear), bit 2 LOCKED
//   0x1C PAGE    page size in bytes
//   0x20 PARTID  part identity word
//   0x24 PROTLO, 0x28 PROTHI  write-protected flash range [PROTLO, PROTHI), read only
class SimFlashController : public SimBusDevice
{
public:
    enum Register : quint32 {
        Key = 0x00,
        Ctrl = 0x04,
        Cmd = 0x08,
        Addr = 0x0C,
        Src = 0x10,
        Len = 0x14,
        Status = 0x18,
        Page = 0x1C,
        PartId = 0x20,
        ProtectLow = 0x24,
        ProtectHigh = 0x28,
    };
    enum Command : quint32 { ProgramPage = 1, EraseSector = 2, EraseAll = 3, Unprotect = 4 };
    static constexpr quint32 kKey1 = 0x45670123;
    static constexpr quint32 kKey2 = 0xCDEF89AB;
    static constexpr quint32 kStatusBusy = 1u << 0;
    static constexpr quint32 kStatusError = 1u << 1;
    static constexpr quint32 kStatusLocked = 1u << 2;

    SimFlashController(const SimPartDescription &part, SimBus &bus, quint8 *flash);

    bool read(quint32 address, int size, quint32 &value, SimBusMaster master) override;
    bool write(quint32 address, int size, quint32 value, SimBusMaster master) override;

    // System reset: locked again, status cleared.
    void reset();

    // Knobs for tests.
    // Flash in [low, high) refuses program and erase with ERR; an empty range protects nothing.
    void setWriteProtectedRange(quint32 low, quint32 high);
    // STATUS reads show BUSY this many times after each command.
    void setBusyReads(int reads) { m_busyReadsPerCommand = reads; }
    int commandCount() const { return m_commandCount; }
    // The next program command that covers `address` stores that byte with bit 0 flipped.
    void corruptNextProgramAt(quint32 address) { m_corruptAt = address; }
    // Called on the simulation's thread after every page programmed, with the page's address.
    void setProgramHook(std::function<void(quint32)> hook) { m_programHook = std::move(hook); }
    // Called on the simulation's thread after every erase (a sector, the whole flash), with the
    // first address erased.
    void setEraseHook(std::function<void(quint32)> hook) { m_eraseHook = std::move(hook); }

private:
    void execute(quint32 command);
    bool sectorOf(quint32 address, quint32 &start, quint32 &size) const;
    bool isProtected(quint32 start, quint32 length) const;
    void erase(quint32 start, quint32 length);

    SimPartDescription m_part;
    SimBus &m_bus;
    quint8 *m_flash;
    bool m_locked = true;
    bool m_keyFirstSeen = false;
    bool m_error = false;
    quint32 m_addr = 0;
    quint32 m_src = 0;
    quint32 m_len = 0;
    quint32 m_protectLow = 0;
    quint32 m_protectHigh = 0;
    int m_busyReadsPerCommand = 0;
    int m_busyReadsLeft = 0;
    int m_commandCount = 0;
    std::optional<quint32> m_corruptAt;
    std::function<void(quint32)> m_programHook;
    std::function<void(quint32)> m_eraseHook;
};

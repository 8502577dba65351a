#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>

// One register of an AVR debug back end's register map.
struct AvrRegisterEntry
{
    uint8_t regNo = 0;
    uint32_t addr = 0; // where the back end reads and writes it (a debug-unit address)
    uint32_t value = 0; // cached; meaningful while valid
    QString name;
    bool valid = false;
};

// The register map every AVR debug back end loads from the MCU's register description (a JSON
// document: "registerSize" bytes per register cell, and "registers", an array of objects with
// "addr", "regNo" and "name"), with a cache of the values read since the last run or step.
// A description that is missing or not JSON gives an empty map and a register size of 0, and so
// does one whose widest register (registerSize x the back end's cells for it) would not fit the
// 32-bit cache.
class BRISKTAP_CORE_EXPORT AvrRegisterMap
{
public:
    // The widest value the cache keeps.
    static constexpr uint32_t kWidestRegisterBytes = 4;

    // Reads one register from the target into value. Result: the status of the read.
    using Reader = std::function<int(const AvrRegisterEntry &entry, uint32_t &value)>;
    // Writes one register's value on the target. Result: the status of the write.
    using Writer = std::function<int(const AvrRegisterEntry &entry, uint32_t value)>;

    // `widestCells`: the most cells the back end reads for one register.
    void load(const QString &path, int widestCells = 1);

    int registerSize() const { return m_registerSize; }
    const QList<AvrRegisterEntry> &entries() const { return m_entries; }
    bool contains(uint32_t regNo) const;

    // The first entry of the number: its cached value, else read through `reader` and cached.
    // A number no entry carries: 1 and value untouched.
    int read(uint32_t regNo, uint32_t *value, const Reader &reader);
    // One value per entry, at index regNo, read where not cached; an entry whose number lies
    // outside the list is skipped. Result: the first failed read's status, else 0.
    int readAll(QList<uint32_t> &values, const Reader &reader);
    // Writes the first entry of the number through `writer`; once written, the cache holds the
    // value. A number no entry carries: 1.
    int write(uint32_t regNo, uint32_t value, const Writer &writer);
    // After a run or a step every cached value is stale.
    void invalidate();
    // Forgets the cached values of the entries that a write of `length` bytes at `address` (in
    // the entries' own addresses) may have changed, a register of up to `widest` bytes counted
    // from its address.
    void invalidateWithin(uint32_t address, uint32_t length, uint32_t widest);

    // Data memory on the parts whose data space starts with the register file (debugWIRE and
    // JTAG parts): its first 32 bytes are r0 to r31, which the back end's own data accesses use
    // and put back, and the stack pointer and status register lie in it too.
    using DataReader = std::function<int(uint32_t address, uint8_t *buffer, uint32_t length)>;
    using DataWriter = std::function<int(uint32_t address, const uint8_t *data, uint32_t length)>;
    using RegisterReader = std::function<int(uint32_t regNo, uint32_t *value)>;
    using RegisterWriter = std::function<int(uint32_t regNo, uint32_t value)>;
    // Reads through `readData`; the bytes of the register file show the working registers'
    // values, read through `readRegister`.
    int readDataSpace(uint32_t address, uint8_t *buffer, uint32_t length,
                      const DataReader &readData, const RegisterReader &readRegister) const;
    // Writes the bytes above the register file through `writeData` and those in it as the
    // working registers they are, through `writeRegister`; the cached values of the registers
    // kept in data memory that the range touches are forgotten. A byte of the register file
    // that no entry describes refuses the whole write (1, with the reason), before anything is
    // written.
    int writeDataSpace(uint32_t address, const uint8_t *data, uint32_t length,
                       const DataWriter &writeData, const RegisterWriter &writeRegister);

private:
    AvrRegisterEntry *find(uint32_t regNo);
    // The working register (a number above the status register's) at each register-file
    // address of the range, by address.
    QMap<uint32_t, uint32_t> workingRegistersIn(uint32_t address, uint32_t length) const;

    int m_registerSize = 0;
    QList<AvrRegisterEntry> m_entries;
};

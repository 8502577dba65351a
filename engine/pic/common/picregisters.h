#pragma once

#include "base/brisktapcore_global.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class DebugCommand;

// One register of the register description: its number (0 the program counter, n >= 1 the
// n-th register of the executive's saved-register block), its data-memory address and the
// value last read.
struct RegisterEntry
{
    uint8_t regNo = 0;
    uint32_t addr = 0;
    uint32_t value = 0;
    bool cached = false;
};

// The core registers of a halted PIC under the debugger, from the MCU's register description
// (JSON: "registers" with "name", "regNo" and "addr"; "registerSize", "bankSize",
// "updateAllBank"). Values are read through the debug executive and cached until the target runs
// again; memory reads of the register file get the halted program's values laid over the
// executive's own.
//
// A description whose "registerSize" is not 1 to 4 is refused whole (empty table, a warning):
// a value is kept in 32 bits. A "bankSize" that is not a power of two turns the all-bank overlay
// off, with a warning. Names are walked in file order.
class BRISKTAP_CORE_EXPORT PicRegisters
{
public:
    static constexpr uint32_t kBankedMemoryLimit = 0x2000;
    // The executive's block length field is one byte.
    static constexpr uint32_t kBlockPiece = 255;

    explicit PicRegisters(const QString &path);
    virtual ~PicRegisters();
    PicRegisters(const PicRegisters &) = delete;
    PicRegisters &operator=(const PicRegisters &) = delete;

    // Reads the saved-register block and caches every register it holds.
    virtual int refresh();
    // `length` bytes of the block from `offset` on.
    virtual int readBlock(uint32_t offset, uint8_t *buffer, uint8_t length) = 0;
    virtual int readRegister(uint8_t number, uint32_t *value) = 0;
    virtual int writeRegister(uint8_t number, uint32_t value) = 0;
    // Lays the register values over `length` bytes of data memory read from `address`.
    virtual void updateFromMemory(uint32_t address, uint8_t *data, uint32_t length);
    // Whether a register's place in data memory (in every bank, where the description says so)
    // shares a byte with the `length` bytes from `address`; the first such register's name and
    // that byte's address. Reads show the register there; a memory write there is lost, as the
    // executive puts its saved registers back when the program resumes.
    bool registerInMemory(uint32_t address, uint32_t length, QString *name, uint32_t *at) const;
    // True, with the reason as the last problem, when such a register is among the bytes: a
    // memory write there is refused before anything is written.
    bool refusesMemoryWrite(uint32_t address, uint32_t length) const;
    virtual int updateBlockAddress() = 0;

    int readRegisterByNumber(uint8_t number, uint32_t *value);
    int readRegisterByName(const QString &name, uint32_t *value);
    // Caches the value and writes it; the write's answer is returned for the log.
    int writeRegisterByName(const QString &name, uint32_t value);
    // Writes the first register of the number, and caches the value once it is written. A
    // number the description does not list: 1, with the reason.
    int writeRegisterByNumber(uint8_t number, uint32_t value);
    int readAllRegisters(QList<uint32_t> &values);
    void invalidate();

    int count() const { return int(m_order.size()); }
    uint32_t registerSize() const { return m_registerSize; }
    const RegisterEntry *entry(const QString &name) const;

protected:
    RegisterEntry &entryNamed(const QString &name);
    RegisterEntry *firstWithNumber(uint8_t number);
    // The same, with the reason recorded when there is none.
    RegisterEntry *describedEntry(uint8_t number);
    int readEntry(RegisterEntry &entry);
    void writeValue(uint32_t value, uint8_t *data, uint32_t offset, uint32_t length) const;

    QHash<QString, RegisterEntry> m_table;
    QStringList m_order;
    uint32_t m_registerCount = 0;
    uint32_t m_registerSize = 0;
    uint32_t m_bankSize = 0;
    bool m_updateAllBank = false;
};

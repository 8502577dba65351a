/*
 * Keeps a cached copy of the core registers that a JSON description lists, and reaches the target
 * through readRegister, writeRegister and readBlock. Entries live in a table by name, while
 * m_order holds the names in the order they were added, which decides searches by number and by
 * address. Single reads use the cache until invalidate() clears it; refresh() reloads it in bulk.
 * The memory methods use the same entries to spot or overlay registers that lie in data memory.
 */
#include "pic/common/picregisters.h"

#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/registerdescription.h"
#include "base/statustable.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

PicRegisters::PicRegisters(const QString &path)
{
    QByteArray bytes;
    // A file that cannot be read leaves the object without registers: lookups by number then fail,
    // and no memory write is refused.
    if (!McuInfo::readDataFile(path, &bytes))
        return;
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    // Broken JSON yields an empty object and a missing key reads as 0, so both end in the refusal
    // below.
    const int size = root.value(QLatin1String("registerSize")).toInt();
    if (size < 1 || size > 4) {
        qCWarning(coreWarningCategory).noquote()
                << "The register description" << path << "gives a register size of" << size
                << "bytes; only 1 to 4 are served, so it is not used";
        return;
    }
    m_registerSize = uint32_t(size);
    m_bankSize = uint32_t(root.value(QLatin1String("bankSize")).toInt());
    m_updateAllBank = root.value(QLatin1String("updateAllBank")).toBool();
    // The bank code masks with m_bankSize - 1, which works only for powers of two: 0x80 & 0x7F is
    // 0 and passes, 0x60 & 0x5F is 0x40 and does not. A size of 0 would also keep the loops that
    // step by bank from advancing.
    if (m_updateAllBank && (m_bankSize == 0 || (m_bankSize & (m_bankSize - 1)) != 0)) {
        qCWarning(coreWarningCategory).noquote()
                << "The register description" << path << "gives a bank size of" << m_bankSize
                << "; the registers are shown in their own bank only";
        m_updateAllBank = false;
    }
    const QList<DescribedRegister> registers = describedRegisters(root);
    m_registerCount = uint32_t(registers.size());
    for (const DescribedRegister &described : registers) {
        RegisterEntry entry;
        entry.addr = described.addr;
        entry.regNo = described.regNo;
        // A repeated name keeps its first place in the order but takes the address and number of
        // its last listing.
        if (!m_table.contains(described.name))
            m_order.append(described.name);
        m_table.insert(described.name, entry);
    }
}

PicRegisters::~PicRegisters() = default;

const RegisterEntry *PicRegisters::entry(const QString &name) const
{
    auto it = m_table.constFind(name);
    return it == m_table.constEnd() ? nullptr : &it.value();
}

// A name not yet known is added at the end instead of being refused, so even a read by name can
// grow the table.
RegisterEntry &PicRegisters::entryNamed(const QString &name)
{
    if (!m_table.contains(name)) {
        m_order.append(name);
        m_table.insert(name, RegisterEntry());
    }
    return m_table[name];
}

// Several names may carry the same number; the one earliest in m_order wins.
RegisterEntry *PicRegisters::firstWithNumber(uint8_t number)
{
    for (const QString &name : std::as_const(m_order)) {
        RegisterEntry &entry = m_table[name];
        if (entry.regNo == number)
            return &entry;
    }
    return nullptr;
}

// Goes to the target only when the entry is not cached. On failure the entry keeps its old value
// and stays uncached, so the next call tries again; any nonzero status is reported as Failed.
int PicRegisters::readEntry(RegisterEntry &entry)
{
    if (entry.cached)
        return Status::Success;
    uint32_t value = 0;
    const int status = readRegister(entry.regNo, &value);
    entry.cached = status == 0;
    if (entry.cached)
        entry.value = value;
    return entry.cached ? Status::Success : Status::Failed;
}

int PicRegisters::refresh()
{
    const uint32_t total = m_registerCount * m_registerSize;
    std::vector<uint8_t> block(total, 0);
    // The executive takes the length in one byte: a longer block is read in pieces.
    for (uint32_t offset = 0; offset < total; offset += kBlockPiece) {
        // The last piece may be shorter. The narrowing to uint8_t below holds only while
        // kBlockPiece is at most 255.
        const uint32_t piece = qMin(kBlockPiece, total - offset);
        const int status = readBlock(offset, block.data() + offset, uint8_t(piece));
        // Returning here leaves the entries as they were, because they are updated only once the
        // whole block has arrived.
        if (status != 0)
            return status;
    }
    for (const QString &name : std::as_const(m_order)) {
        RegisterEntry &entry = m_table[name];
        if (entry.regNo == 0)
            continue;
        // Register numbers count from 1 in the block, which is why 0 was skipped. With 2-byte
        // registers, number 3 lies at offset 4; bytes 0x34 and 0x12 there assemble, low byte
        // first, to 0x1234.
        const uint32_t offset = (uint32_t(entry.regNo) - 1) * m_registerSize;
        // A number beyond the block is passed over and keeps its value and cached state.
        if (offset + m_registerSize > total)
            continue;
        uint32_t value = 0;
        for (uint32_t i = 0; i < m_registerSize; ++i)
            value |= uint32_t(block[offset + i]) << (8 * i);
        entry.value = value;
        entry.cached = true;
    }
    return Status::Success;
}

RegisterEntry *PicRegisters::describedEntry(uint8_t number)
{
    RegisterEntry *entry = firstWithNumber(number);
    // The executive saves only the registers the description lists.
    if (!entry)
        LastProblem::set(QStringLiteral("the part's register description lists no register %1")
                                 .arg(number));
    return entry;
}

int PicRegisters::readRegisterByNumber(uint8_t number, uint32_t *value)
{
    RegisterEntry *entry = describedEntry(number);
    // For an unlisted number *value is left untouched; when the read itself fails, it receives the
    // entry's last known value.
    if (!entry)
        return Status::Failed;
    const int status = readEntry(*entry);
    *value = entry->value;
    return status;
}

int PicRegisters::readRegisterByName(const QString &name, uint32_t *value)
{
    RegisterEntry &entry = entryNamed(name);
    const int status = readEntry(entry);
    *value = entry.value;
    return status;
}

int PicRegisters::writeRegisterByName(const QString &name, uint32_t value)
{
    RegisterEntry &entry = entryNamed(name);
    entry.value = value;
    entry.cached = true;
    return writeRegister(entry.regNo, value);
}

int PicRegisters::writeRegisterByNumber(uint8_t number, uint32_t value)
{
    RegisterEntry *entry = describedEntry(number);
    if (!entry)
        return Status::Failed;
    const int status = writeRegister(number, value);
    // The cache follows only a successful write, so after a failure it still holds the earlier
    // value.
    if (status == 0) {
        entry->value = value;
        entry->cached = true;
    }
    return status;
}

int PicRegisters::readAllRegisters(QList<uint32_t> &values)
{
    values = QList<uint32_t>(m_order.size(), 0);
    const int status = refresh();
    for (const QString &name : std::as_const(m_order)) {
        RegisterEntry *entry = firstWithNumber(m_table[name].regNo);
        if (!entry)
            continue;
        // Reaches the target only for an entry that refresh() left uncached.
        readEntry(*entry);
        if (entry->regNo < values.size())
            values[entry->regNo] = entry->value;
    }
    return status;
}

// Drops only the cached marks; the old values stay in the entries until a read or write replaces
// them.
void PicRegisters::invalidate()
{
    for (RegisterEntry &entry : m_table)
        entry.cached = false;
}

void PicRegisters::writeValue(uint32_t value, uint8_t *data, uint32_t offset,
                              uint32_t length) const
{
    // Writes low byte first and stops at the end of the buffer, so a register that straddles it is
    // copied in part.
    for (uint32_t i = 0; i < m_registerSize && offset + i < length; ++i)
        data[offset + i] = uint8_t(value >> (8 * i));
}

bool PicRegisters::registerInMemory(uint32_t address, uint32_t length, QString *name,
                                    uint32_t *at) const
{
    // 64-bit arithmetic keeps a range that reaches the top of the address space from wrapping to
    // 0.
    const uint64_t end = uint64_t(address) + length;
    // Tests whether the register's bytes overlap the range and notes the first shared address. A
    // 4-byte register at 0x0E and a range of 8 bytes from 0x10 share 0x10 and 0x11, so *at becomes
    // 0x10. A range of length 0 shares nothing.
    const auto shares = [&](uint64_t start) {
        const uint64_t first = std::max<uint64_t>(start, address);
        if (first >= std::min<uint64_t>(start + m_registerSize, end))
            return false;
        *at = uint32_t(first);
        return true;
    };
    for (const QString &entryName : m_order) {
        const RegisterEntry entry = m_table.value(entryName);
        bool found = false;
        if (!m_updateAllBank) {
            found = shares(entry.addr);
        } else if (address < kBankedMemoryLimit) {
            // Every bank's copy from the one that holds `address` on.
            const uint64_t bankStart = address & ~(m_bankSize - 1);
            // With a bank size of 0x80, a one-byte register at 0x03 and a range of 0x80 bytes from
            // 0x90, the copies tried are 0x83, which lies before the range, and 0x103, which is a
            // hit.
            for (uint64_t copy = bankStart + (entry.addr & (m_bankSize - 1)); copy < end && !found;
                 copy += m_bankSize)
                found = shares(copy);
        }
        if (found) {
            *name = entryName;
            return true;
        }
    }
    return false;
}

// True means that the caller must not write the range; one shared byte is enough. The recorded
// problem names the first matching register in m_order.
bool PicRegisters::refusesMemoryWrite(uint32_t address, uint32_t length) const
{
    QString name;
    uint32_t at = 0;
    if (!registerInMemory(address, length, &name, &at))
        return false;
    LastProblem::set(QStringLiteral("data address 0x%1 is the core register %2, which the debug "
                                    "executive keeps while the target is halted: it is written as "
                                    "a register, not as memory")
                             .arg(at, 0, 16)
                             .arg(name));
    return true;
}

// Overlays a buffer of data memory that starts at address with the register values, leaving its
// other bytes alone. A register that cannot be read keeps the bytes already in the buffer.
void PicRegisters::updateFromMemory(uint32_t address, uint8_t *data, uint32_t length)
{
    refresh();
    for (const QString &name : std::as_const(m_order)) {
        RegisterEntry &entry = m_table[name];
        if (!m_updateAllBank) {
            if (readEntry(entry) != 0)
                continue;
            // Unsigned subtraction wraps for a register below the range: 0x0E - 0x10 gives
            // 0xFFFFFFFE, which fails the length test without a separate check.
            const uint32_t offset = entry.addr - address;
            if (offset < length)
                writeValue(entry.value, data, offset, length);
        } else if (address < kBankedMemoryLimit) {
            uint32_t value = 0;
            if (readRegisterByName(name, &value) != 0)
                continue;
            // The mask turns the wrapped difference into the distance to the next copy: register
            // 0x03, address 0x90 and bank size 0x80 give 0x73, which is address 0x103. Further
            // copies follow one bank apart.
            for (uint32_t offset = (entry.addr - address) & (m_bankSize - 1); offset < length;
                 offset += m_bankSize)
                writeValue(value, data, offset, length);
        }
    }
}

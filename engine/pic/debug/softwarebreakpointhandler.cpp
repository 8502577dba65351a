/*
 * Keeps software breakpoints as records grouped by erase row and patches them into program memory
 * in one pass. Set, clear and clearAll only change record states; applyPending then reads each row
 * with pending work, swaps words and writes the row back. showSavedWords uses the same records to
 * hide the patched words from a reader of program memory.
 */
#include "pic/debug/softwarebreakpointhandler.h"

#include "pic/debug/debugcommand.h"
#include "base/statustable.h"

#include <QtEndian>

SoftwareBreakpointHandler::SoftwareBreakpointHandler(PicDeviceInfo *device, DebugCommand *command)
    : BreakpointHandler(device, command)
{
    // Without a command m_usable stays false and set refuses every address, so no rows arise and
    // applyPending never reaches the null pointer.
    if (!m_command)
        return;
    m_wordWidth = m_command->wordWidth();
    // Works as a mask only for a power of two. With 32 words it is 0xFFFFFFE0, so address 0x1234
    // lies in row 0x1220 at word 20, which is byte offset 40 at a word width of 2.
    m_rowMask = uint32_t(0) - m_command->eraseRowWords();
    m_breakpointWord = m_command->getBreakpointWord();
    // Each record's word must lie inside its row.
    m_usable = m_command->rowsUsable() && m_command->eraseRowSize() >= 2;
}

uint32_t SoftwareBreakpointHandler::offsetOf(uint32_t address) const
{
    return (address & ~m_rowMask) * m_wordWidth;
}

SoftwareBreakpointRecord *SoftwareBreakpointHandler::record(uint32_t address)
{
    auto row = m_rows.find(address & m_rowMask);
    if (row == m_rows.end())
        return nullptr;
    const uint32_t offset = offsetOf(address);
    for (SoftwareBreakpointRecord &entry : *row) {
        if (entry.offset == offset)
            return &entry;
    }
    return nullptr;
}

int SoftwareBreakpointHandler::set(uint32_t address, uint8_t, uint8_t, uint8_t)
{
    if (!m_usable || offsetOf(address) + 2 > m_command->eraseRowSize())
        return Status::DebugSetBreakpointFailed;
    if (SoftwareBreakpointRecord *entry = record(address)) {
        // A breakpoint waiting for removal is still in program memory and its saved word is still
        // valid, so going back to state 1 needs no write.
        if (entry->state != 2)
            return Status::DebugSetBreakpointFailed;
        entry->state = 1;
        return Status::Success;
    }
    SoftwareBreakpointRecord entry;
    entry.offset = offsetOf(address);
    m_rows[address & m_rowMask].append(entry);
    return Status::Success;
}

int SoftwareBreakpointHandler::clear(uint32_t address)
{
    SoftwareBreakpointRecord *entry = record(address);
    if (!entry)
        return Status::DebugClearBreakpointFailed;
    if (entry->state == 1) {
        entry->state = 2;
        return Status::Success;
    }
    if (entry->state == 0) {
        QList<SoftwareBreakpointRecord> &row = m_rows[address & m_rowMask];
        // The offset is captured by value because entry points into the list that removeIf is
        // shifting.
        row.removeIf([offset = entry->offset](const SoftwareBreakpointRecord &r) {
            return r.offset == offset;
        });
        if (row.isEmpty())
            m_rows.remove(address & m_rowMask);
        return Status::Success;
    }
    return Status::DebugClearBreakpointFailed;
}

int SoftwareBreakpointHandler::clearAll()
{
    for (auto row = m_rows.begin(); row != m_rows.end();) {
        row->removeIf([](const SoftwareBreakpointRecord &r) { return r.state == 0; });
        for (SoftwareBreakpointRecord &entry : *row) {
            if (entry.state == 1)
                entry.state = 2;
        }
        row = row->isEmpty() ? m_rows.erase(row) : std::next(row);
    }
    return Status::Success;
}

uint32_t SoftwareBreakpointHandler::getType(uint32_t address)
{
    const SoftwareBreakpointRecord *entry = record(address);
    // A breakpoint waiting for removal already counts as gone, although its instruction is still
    // in program memory.
    return entry && entry->state != 2 ? entry->kind : 4;
}

bool SoftwareBreakpointHandler::applyPending()
{
    const QList<uint32_t> bases = m_rows.keys();
    for (const uint32_t base : bases) {
        QList<SoftwareBreakpointRecord> &records = m_rows[base];
        bool pending = false;
        for (const SoftwareBreakpointRecord &entry : std::as_const(records))
            pending = pending || entry.state == 0 || entry.state == 2;
        if (!pending)
            continue;
        QByteArray row = m_command->readSector(base);
        // Rows finished earlier in the pass keep their new states; this row and the later ones
        // stay pending for the next call.
        if (row.isEmpty())
            return false;
        // Taken before any state or saved word changes. Without this copy a failed write would
        // lose the removed records and mark unwritten breakpoints as written.
        const QList<SoftwareBreakpointRecord> before = records;
        for (SoftwareBreakpointRecord &entry : records) {
            uchar *word = reinterpret_cast<uchar *>(row.data()) + entry.offset;
            if (entry.state == 0) {
                // The original word must be saved before the next line overwrites it, as this is
                // the only copy kept for the removal.
                entry.savedWord = qFromLittleEndian<quint16>(word);
                qToLittleEndian<quint16>(m_breakpointWord, word);
                entry.state = 1;
            } else if (entry.state == 2) {
                qToLittleEndian<quint16>(entry.savedWord, word);
                entry.state = 3;
            }
        }
        records.removeIf([](const SoftwareBreakpointRecord &r) { return r.state == 3; });
        if (m_command->writeSector(base, row) != 0) {
            records = before;
            return false;
        }
    }
    for (auto row = m_rows.begin(); row != m_rows.end();)
        row = row->isEmpty() ? m_rows.erase(row) : std::next(row);
    return true;
}

void SoftwareBreakpointHandler::showSavedWords(uint32_t address, uint8_t *buffer,
                                               uint32_t length) const
{
    // Program memory counts m_wordWidth bytes an address; a record's offset is in bytes from
    // its row's start.
    const uint64_t start = uint64_t(address) * m_wordWidth;
    const uint64_t end = start + length;
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
        for (const SoftwareBreakpointRecord &entry : row.value()) {
            // In state 0 the program's own word is still in memory and savedWord is not filled in
            // yet, so copying it would spoil a correct read.
            if (entry.state != 1 && entry.state != 2)
                continue;
            const uint64_t at = uint64_t(row.key()) * m_wordWidth + entry.offset;
            // Each byte is checked alone because a read may start or end inside a word. At word
            // width 1, a breakpoint at 0x100 and a read from 0x101 put only the high byte into
            // buffer[0].
            for (uint64_t i = 0; i < 2; ++i) {
                if (at + i >= start && at + i < end)
                    buffer[at + i - start] = uint8_t(entry.savedWord >> (8 * i));
            }
        }
    }
}

/*
 * Simulates a flash controller whose registers drive program and erase commands on a
 * caller-supplied flash array. A host unlocks it with two keys, sets address, source and length,
 * then writes the command register, which runs the command to completion inside that write.
 * Failures are not reported by the bus access but latch an error bit that stays through later
 * successful commands until it is cleared or the controller is reset. Busy is only a countdown of
 * status reads, and flash changes are announced to the bus before the test hooks run.
 */
#include "simflashcontroller.h"

#include "simbus.h"

#include <cstring>

SimFlashController::SimFlashController(const SimPartDescription &part, SimBus &bus, quint8 *flash)
    : m_part(part)
    , m_bus(bus)
    , m_flash(flash)
{ }

// Address, source, length, the protected range and the test settings survive, as does the flash
// content.
void SimFlashController::reset()
{
    m_locked = true;
    m_keyFirstSeen = false;
    m_error = false;
    m_busyReadsLeft = 0;
}

void SimFlashController::setWriteProtectedRange(quint32 low, quint32 high)
{
    m_protectLow = low;
    m_protectHigh = high;
}

bool SimFlashController::read(quint32 address, int size, quint32 &value, SimBusMaster)
{
    if (size != 4)
        return false;
    switch (address - m_part.flashControllerBase) {
    case Key:
    case Cmd:
        value = 0;
        return true;
    case Ctrl:
        value = m_locked ? 1 : 0;
        return true;
    case Addr:
        value = m_addr;
        return true;
    case Src:
        value = m_src;
        return true;
    case Len:
        value = m_len;
        return true;
    case Status:
        value = (m_error ? kStatusError : 0) | (m_locked ? kStatusLocked : 0);
        // Each read uses up one busy report: with a count of 2, two reads show BUSY and the third
        // shows it clear. ERR is already final while BUSY shows.
        if (m_busyReadsLeft > 0) {
            value |= kStatusBusy;
            --m_busyReadsLeft;
        }
        return true;
    case Page:
        value = m_part.flashPageSize;
        return true;
    case PartId:
        value = m_part.flashPartId;
        return true;
    case ProtectLow:
        value = m_protectLow;
        return true;
    case ProtectHigh:
        value = m_protectHigh;
        return true;
    default:
        // Unassigned offsets read as 0 and, in write(), ignore the value; only a size other than 4
        // makes the access fail.
        value = 0;
        return true;
    }
}

bool SimFlashController::write(quint32 address, int size, quint32 value, SimBusMaster)
{
    if (size != 4)
        return false;
    switch (address - m_part.flashControllerBase) {
    case Key:
        // Sending the first key twice falls into the last branch, so the sequence must then start
        // again from the first key.
        if (!m_keyFirstSeen && value == kKey1) {
            m_keyFirstSeen = true;
        } else if (m_keyFirstSeen && value == kKey2) {
            m_locked = false;
            m_keyFirstSeen = false;
        } else {
            // A wrong key restarts the sequence and leaves the controller locked.
            m_keyFirstSeen = false;
            m_locked = true;
        }
        return true;
    case Ctrl:
        if (value & 1)
            m_locked = true;
        return true;
    case Cmd:
        execute(value);
        return true;
    case Addr:
        m_addr = value;
        return true;
    case Src:
        m_src = value;
        return true;
    case Len:
        m_len = value;
        return true;
    case Status:
        if (value & kStatusError)
            m_error = false;
        return true;
    default:
        return true;
    }
}

// Walks the sector runs in address order, adding up sizes until one ends beyond the address. With
// four 16 KB sectors followed by a 64 KB one, offset 0x11000 gives start offset 0x10000 and size
// 64 KB. False means the address is outside the flash or beyond the described sectors.
bool SimFlashController::sectorOf(quint32 address, quint32 &start, quint32 &size) const
{
    if (address < m_part.flash.base || address - m_part.flash.base >= m_part.flash.size)
        return false;
    quint32 offset = 0;
    for (const SimPartDescription::SectorRun &run : m_part.flashSectors) {
        for (quint32 i = 0; i < run.count; ++i, offset += run.size) {
            if (address - m_part.flash.base < offset + run.size) {
                start = m_part.flash.base + offset;
                size = run.size;
                return true;
            }
        }
    }
    return false;
}

bool SimFlashController::isProtected(quint32 start, quint32 length) const
{
    // Half-open ranges overlap when each starts before the other ends. The 64-bit sum keeps a
    // range ending at the top of the address space from wrapping to 0.
    return m_protectLow < m_protectHigh && start < m_protectHigh
            && quint64(start) + length > m_protectLow;
}

void SimFlashController::erase(quint32 start, quint32 length)
{
    // The flash pointer stands for the flash base address, so bus addresses are rebased before
    // use.
    std::memset(m_flash + (start - m_part.flash.base), m_part.flashErasedValue, length);
    m_bus.notifyContentsChanged(start, length);
    if (m_eraseHook)
        m_eraseHook(start);
}

void SimFlashController::execute(quint32 command)
{
    // Rejected commands count too, and they also start the busy countdown.
    ++m_commandCount;
    m_busyReadsLeft = m_busyReadsPerCommand;
    if (m_locked) {
        m_error = true;
        return;
    }
    const quint32 flashBase = m_part.flash.base;
    const quint32 page = m_part.flashPageSize;
    switch (command) {
    case ProgramPage: {
        const quint32 offset = m_addr - flashBase;
        // The order of the tests matters: the first discards a wrapped offset, and the length
        // tests come before the modulo and keep the sum small. With 256-byte pages, offset 496
        // leaves 16 bytes in the page, so a length of 16 passes and 32 fails.
        if (m_addr < flashBase || offset >= m_part.flash.size || m_len == 0 || m_len > page
            || offset % page + m_len > page || isProtected(m_addr, m_len)) {
            m_error = true;
            return;
        }
        QByteArray data(int(m_len), 0);
        // The source is read in full before any cell changes, so a failed read leaves the flash as
        // it was.
        if (!m_bus.readBytes(m_src, reinterpret_cast<quint8 *>(data.data()), m_len)) {
            m_error = true;
            return;
        }
        // Programming moves bits away from the erased state only, as NOR flash does.
        quint8 *cell = m_flash + offset;
        for (quint32 i = 0; i < m_len; ++i) {
            const quint8 d = quint8(data[int(i)]);
            // With erased value 0xFF, programming 0x3C over 0xF0 leaves 0x30; otherwise bits can
            // only be set.
            cell[i] = m_part.flashErasedValue == 0xFF ? quint8(cell[i] & d) : quint8(cell[i] | d);
        }
        // The subtraction is unsigned, so a target below the programmed range wraps to a large
        // value and doesn't match. The request is dropped once used.
        if (m_corruptAt && *m_corruptAt - m_addr < m_len) {
            cell[*m_corruptAt - m_addr] ^= 1;
            m_corruptAt.reset();
        }
        m_bus.notifyContentsChanged(m_addr, m_len);
        if (m_programHook)
            m_programHook(m_addr);
        return;
    }
    case EraseSector: {
        quint32 start = 0, size = 0;
        if (!sectorOf(m_addr, start, size) || isProtected(start, size)) {
            m_error = true;
            return;
        }
        erase(start, size);
        return;
    }
    case EraseAll:
        if (isProtected(flashBase, m_part.flash.size)) {
            m_error = true;
            return;
        }
        erase(flashBase, m_part.flash.size);
        return;
    case Unprotect:
        // Protection is not checked here; removing it costs the whole flash content.
        m_protectLow = m_protectHigh = 0;
        erase(flashBase, m_part.flash.size);
        return;
    default:
        m_error = true;
        return;
    }
}

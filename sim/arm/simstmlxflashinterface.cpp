/*
 * Models a flash controller that the host drives by register writes and by plain writes into the
 * flash array. Keys clear the locks in PECR, the mode bits there then decide what writeFlash()
 * does with a word, and the outcome is left as flags in SR. Option words are stored separately
 * from the loaded protection and user bytes, which follow them only when a reload is launched.
 * Each operation completes within the bus write that triggers it, and the bus is notified whenever
 * flash contents change.
 */
#include "simstmlxflashinterface.h"

#include "simbus.h"

#include <cstring>

namespace {
constexpr quint32 kPeKey1 = 0x89ABCDEF;
constexpr quint32 kPeKey2 = 0x02030405;
constexpr quint32 kPrgKey1 = 0x8C9DAEBF;
constexpr quint32 kPrgKey2 = 0x13141516;
constexpr quint32 kOptKey1 = 0xFBEAD9C8;
constexpr quint32 kOptKey2 = 0x24252627;
constexpr quint32 kEndHv = 1u << 2;
constexpr quint32 kReady = 1u << 3;
// Error flags and EOP clear on a write of 1.
constexpr quint32 kClearable = 0x00033F02;
constexpr quint32 kPecrModes = SimStmLxFlashInterface::kProg | SimStmLxFlashInterface::kFix
        | SimStmLxFlashInterface::kErase | SimStmLxFlashInterface::kFprg;

quint32 makeOptionWord(quint8 value, quint8 high = 0)
{
    // Value 0xAA gives half 0x00AA and complement 0xFF55, so the word is 0xFF5500AA.
    const quint32 half = quint32(high) << 8 | value;
    return (~half & 0xFFFF) << 16 | half;
}
} // namespace

SimStmLxFlashInterface::SimStmLxFlashInterface(const SimPartDescription &part, SimBus &bus,
                                               quint8 *flash)
    : m_part(part)
    , m_bus(bus)
    , m_flash(flash)
{
    m_options[0] = makeOptionWord(kLevel0, 0);
    m_options[1] = makeOptionWord(m_loadedUser);
}

void SimStmLxFlashInterface::reset()
{
    // Option words, loaded option bytes, the protected range and the test logs survive a reset.
    m_pecr = kPeLock | kPrgLock | kOptLock;
    m_sr &= ~(kClearable | 1u);
    std::memset(m_pendingKey, 0, sizeof m_pendingKey);
    m_keyLockedOut = false;
    m_halfPageWords.clear();
}

bool SimStmLxFlashInterface::read(quint32 address, int size, quint32 &value, SimBusMaster)
{
    if (address >= kOptionBase && address < kOptionBase + kOptionWindow) {
        const quint32 index = (address - kOptionBase) / 4;
        // Only the first two words of the window hold options; the rest read 0.
        const quint32 word = index < 2 ? m_options[index] : 0;
        value = (word >> (8 * (address % 4))) & (size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
        return true;
    }
    if (size != 4)
        return false;
    switch (address - m_part.flashInterfaceBase) {
    case Pecr:
        value = m_pecr;
        return true;
    case Sr:
        // BSY is never raised because operations finish at once, so a polling host proceeds
        // immediately.
        value = m_sr | kEndHv | kReady;
        return true;
    case Obr:
        value = quint32(m_loadedUser) << 16 | m_loadedRdp;
        return true;
    default:
        value = 0;
        return true;
    }
}

bool SimStmLxFlashInterface::write(quint32 address, int size, quint32 value, SimBusMaster)
{
    if (address >= kOptionBase && address < kOptionBase + kOptionWindow) {
        if (size != 4) {
            m_sr |= kSizErr;
            return true;
        }
        writeOption(address, value);
        return true;
    }
    if (size != 4)
        return false;
    const quint32 reg = address - m_part.flashInterfaceBase;
    switch (reg) {
    case Pecr:
        writePecr(value);
        return true;
    case Pekeyr:
    case Prgkeyr:
    case Optkeyr:
        return writeKey(reg, value);
    case Sr:
        m_sr &= ~(value & kClearable);
        return true;
    default:
        return true;
    }
}

bool SimStmLxFlashInterface::writeKey(quint32 reg, quint32 value)
{
    // Logged before the checks, so refused keys appear in the list too.
    m_keys.append(quint64(reg) << 32 | value);
    if (m_keyLockedOut)
        return false;
    quint32 key1 = kPeKey1, key2 = kPeKey2, lock = kPeLock;
    if (reg == Prgkeyr) {
        key1 = kPrgKey1;
        key2 = kPrgKey2;
        lock = kPrgLock;
    } else if (reg == Optkeyr) {
        key1 = kOptKey1;
        key2 = kOptKey2;
        lock = kOptLock;
    }
    // Offsets 0x0C, 0x10 and 0x14 map to slots 0, 1 and 2, so each lock tracks its own sequence.
    quint32 &pending = m_pendingKey[(reg - Pekeyr) / 4];
    // The program and option keys are taken only once PELOCK is clear; a key out of order locks
    // the interface until the next reset, as the hardware does, with a bus error.
    const bool allowed = (m_pecr & lock) && (reg == Pekeyr || !(m_pecr & kPeLock));
    // A slot at 0 waits for the first key and at 1 for the second. Everything else falls through
    // to the lockout, including a key for a lock that is already open.
    if (allowed && pending == 0 && value == key1) {
        pending = 1;
        return true;
    }
    if (allowed && pending == 1 && value == key2) {
        pending = 0;
        m_pecr &= ~lock;
        return true;
    }
    m_keyLockedOut = true;
    m_pecr |= kPeLock | kPrgLock | kOptLock;
    return false;
}

void SimStmLxFlashInterface::writePecr(quint32 value)
{
    // Lock bits are set by writing 1 and cleared only by their keys; PELOCK locks all.
    if (value & kPeLock)
        m_pecr |= kPeLock | kPrgLock | kOptLock;
    m_pecr |= value & (kPrgLock | kOptLock);
    // While PELOCK is set, even by this same write, mode bits and OBL_LAUNCH are ignored.
    if (m_pecr & kPeLock)
        return;
    // Unlike the lock bits, the mode bits are replaced by each accepted write, so a mode left out
    // of the value is switched off.
    m_pecr = (m_pecr & ~kPecrModes) | (value & kPecrModes);
    if (!(m_pecr & (kProg | kFprg)))
        m_halfPageWords.clear();
    if ((value & kOblLaunch) && !(m_pecr & kOptLock))
        reloadOptions();
}

void SimStmLxFlashInterface::writeOption(quint32 address, quint32 value)
{
    const quint32 index = (address - kOptionBase) / 4;
    if ((m_pecr & (kPeLock | kOptLock)) || m_loadedRdp == kLevel2 || index > 1) {
        m_sr |= kWrpErr;
        return;
    }
    // With ERASE set the written value is discarded. Either way the loaded bytes stay as they are
    // until reloadOptions() runs.
    m_options[index] = (m_pecr & kErase) ? 0 : value;
    m_sr |= kEop;
}

// Loads the option bytes, applies the level change and then resets. When a chip reset handler is
// set, reset() is not called from here, so relocking the interface is up to that handler.
void SimStmLxFlashInterface::reloadOptions()
{
    ++m_optionReloads;
    const quint32 rdpWord = m_options[0];
    // An erased word fails this test: its upper half is 0 while the complement of its lower half
    // is 0xFFFF.
    const bool valid = (rdpWord >> 16) == (~rdpWord & 0xFFFF);
    const quint8 before = m_loadedRdp;
    // A word whose complement does not match loads as level 1.
    m_loadedRdp = valid ? quint8(rdpWord) : 0x00;
    const quint32 userWord = m_options[1];
    // A user word that fails its complement check leaves the previously loaded byte in force.
    if ((userWord >> 16) == (~userWord & 0xFFFF))
        m_loadedUser = quint8(userWord);
    // Kept aside until the end because the reset clears the error flags in SR.
    quint32 errors = valid ? 0 : kOptvErr;
    // Leaving level 1 for level 0 erases the flash before the options take effect.
    if (before != kLevel0 && before != kLevel2 && m_loadedRdp == kLevel0) {
        std::memset(m_flash, 0, m_part.flash.size);
        m_bus.notifyContentsChanged(m_part.flash.base, m_part.flash.size);
    }
    // The chip reset resets this interface too.
    if (m_chipReset)
        m_chipReset();
    else
        reset();
    m_sr |= errors;
}

void SimStmLxFlashInterface::setReadProtection(quint8 rdp)
{
    // Bits 15:8 of the option word are preserved. Setting the loaded byte directly skips the
    // reload, so no flash erase or reset follows.
    m_options[0] = makeOptionWord(rdp, quint8(m_options[0] >> 8));
    m_loadedRdp = rdp;
}

void SimStmLxFlashInterface::setWriteProtectedRange(quint32 low, quint32 high)
{
    m_protectLow = low;
    m_protectHigh = high;
}

bool SimStmLxFlashInterface::isProtected(quint32 address, quint32 length) const
{
    // Both ranges are half open: with [0x100, 0x200) protected, 0x80 bytes at 0x80 end at 0x100
    // and do not overlap. The default 0, 0 protects nothing.
    return address < m_protectHigh && address + length > m_protectLow;
}

quint32 SimStmLxFlashInterface::readFlashWord(quint32 address) const
{
    quint32 word = 0;
    std::memcpy(&word, m_flash + (address - m_part.flash.base), 4);
    return word;
}

void SimStmLxFlashInterface::storeFlashWord(quint32 address, quint32 value)
{
    quint8 *p = m_flash + (address - m_part.flash.base);
    // Stored byte by byte so the array is little-endian on any host.
    for (int i = 0; i < 4; ++i)
        p[i] = quint8(value >> (8 * i));
}

// Returns true on every path: a refused write shows up in SR, not as a bus error. The address must
// lie inside the flash, since it is used as an offset without a check, and the page size must be a
// power of two for the masks to work.
bool SimStmLxFlashInterface::writeFlash(quint32 address, int size, quint32 value)
{
    const quint32 page = m_part.flashPageSize;
    const quint32 halfPage = page / 2;
    if (m_pecr & (kPeLock | kPrgLock)) {
        m_sr |= kWrpErr;
        return true;
    }
    if (size != 4) {
        m_sr |= kSizErr;
        return true;
    }
    const quint32 mode = m_pecr & (kProg | kErase | kFprg);
    if (mode == (kErase | kProg)) {
        // With 256-byte pages, a write to 0x08000123 erases from 0x08000100; the value written
        // does not matter.
        const quint32 start = address & ~(page - 1);
        if (isProtected(start, page)) {
            m_sr |= kWrpErr;
            return true;
        }
        std::memset(m_flash + (start - m_part.flash.base), 0, page);
        m_bus.notifyContentsChanged(start, page);
        m_erasedPages.append(start);
        m_sr |= kEop;
        return true;
    }
    if (mode == (kFprg | kProg)) {
        const quint32 base = address & ~(halfPage - 1);
        if (!m_halfPageWords.isEmpty() && base != m_halfPageBase) {
            // A word outside the half page being filled aborts it.
            m_halfPageWords.clear();
            m_sr |= kPgaErr;
            return true;
        }
        if (m_halfPageWords.isEmpty()) {
            m_halfPageBase = base;
            m_halfPageWords = QList<quint32>(int(halfPage / 4), 0);
            m_halfPageLatched = 0;
        }
        m_halfPageWords[int((address - base) / 4)] = value;
        // A 256-byte page has a 128-byte half page, so the 32nd latched word starts programming.
        // Until then the flash is untouched.
        if (quint32(++m_halfPageLatched) < halfPage / 4)
            return true;
        // Copied and cleared first so that success and both refusals below leave an empty buffer
        // for the next half page.
        const QList<quint32> words = m_halfPageWords;
        m_halfPageWords.clear();
        if (isProtected(base, halfPage)) {
            m_sr |= kWrpErr;
            return true;
        }
        // The whole half page is checked before anything is stored, so a refusal leaves no partial
        // programming.
        for (quint32 i = 0; i < halfPage; i += 4) {
            if (readFlashWord(base + i) != 0) {
                m_sr |= kNotZeroErr;
                return true;
            }
        }
        for (int i = 0; i < words.size(); ++i)
            storeFlashWord(base + quint32(i) * 4, words.at(i));
        m_bus.notifyContentsChanged(base, halfPage);
        m_halfPages.append(base);
        m_sr |= kEop;
        return true;
    }
    // Other combinations, such as PROG or ERASE alone, are refused. FIX is not part of the mode
    // and has no effect here.
    if (mode != 0) {
        m_sr |= kPgaErr;
        return true;
    }
    // Word programming erases the word first.
    if (isProtected(address, 4)) {
        m_sr |= kWrpErr;
        return true;
    }
    storeFlashWord(address, value);
    m_bus.notifyContentsChanged(address, 4);
    m_sr |= kEop;
    return true;
}

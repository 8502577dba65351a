#pragma once

#include "simbusdevice.h"
#include "simpartdescription.h"

#include <functional>

class SimBus;

// The flash programming interface of STM32L0/L1-like parts, driven by the host through its
// registers rather than by a RAM algorithm. Register map (offsets from its base):
//   0x04 PECR     PELOCK 0, PRGLOCK 1, OPTLOCK 2, PROG 3, FIX 8, ERASE 9, FPRG 10, OBL_LAUNCH 18;
//                 locked (0x7) after reset
//   0x0C PEKEYR   0x89ABCDEF then 0x02030405 clear PELOCK
//   0x10 PRGKEYR  0x8C9DAEBF then 0x13141516 clear PRGLOCK (PELOCK clear first)
//   0x14 OPTKEYR  0xFBEAD9C8 then 0x24252627 clear OPTLOCK (PELOCK clear first)
//   0x18 SR       BSY 0, EOP 1, ENDHV 2, READY 3, errors 8-13, 16, 17 (EOP and errors: write 1
//                 to clear)
//   0x1C OBR      read protection loaded from the option bytes in bits 7:0, user byte in 23:16
// A key out of order locks the interface until the next reset. The flash itself is written by
// word writes into it: with PROG|FPRG a half page of words into one half page (the page is
// programmed at its last word, and only over erased words), with ERASE|PROG a word anywhere in a
// page erases the page, with neither a single word. Option words at 0x1FF80000 (read protection)
// and 0x1FF80004 (user) are written as (~v << 16) | v; ERASE makes a write erase the word.
// OBL_LAUNCH reloads the options and resets the chip; leaving read protection level 1 for level 0
// erases the flash. The erased value is 0x00.
class SimStmLxFlashInterface : public SimBusDevice
{
public:
    enum Register : quint32 { Pecr = 0x04, Pekeyr = 0x0C, Prgkeyr = 0x10, Optkeyr = 0x14,
                              Sr = 0x18, Obr = 0x1C };
    static constexpr quint32 kPeLock = 1u << 0;
    static constexpr quint32 kPrgLock = 1u << 1;
    static constexpr quint32 kOptLock = 1u << 2;
    static constexpr quint32 kProg = 1u << 3;
    static constexpr quint32 kFix = 1u << 8;
    static constexpr quint32 kErase = 1u << 9;
    static constexpr quint32 kFprg = 1u << 10;
    static constexpr quint32 kOblLaunch = 1u << 18;
    static constexpr quint32 kEop = 1u << 1;
    static constexpr quint32 kWrpErr = 1u << 8;
    static constexpr quint32 kPgaErr = 1u << 9;
    static constexpr quint32 kSizErr = 1u << 10;
    static constexpr quint32 kOptvErr = 1u << 11;
    static constexpr quint32 kNotZeroErr = 1u << 16;
    static constexpr quint32 kOptionBase = 0x1FF80000;
    static constexpr quint32 kOptionWindow = 0x400;
    static constexpr quint8 kLevel0 = 0xAA;
    static constexpr quint8 kLevel2 = 0xCC;

    SimStmLxFlashInterface(const SimPartDescription &part, SimBus &bus, quint8 *flash);

    // Registers and option words.
    bool read(quint32 address, int size, quint32 &value, SimBusMaster master) override;
    bool write(quint32 address, int size, quint32 value, SimBusMaster master) override;
    // A write into the flash array.
    bool writeFlash(quint32 address, int size, quint32 value);

    // System reset: the interface locked again, the status cleared, a half page dropped.
    void reset();
    // Called on OBL_LAUNCH after the options are reloaded: resets the chip.
    void setChipResetHandler(std::function<void()> handler) { m_chipReset = std::move(handler); }

    // Knobs for tests.
    // Sets the read protection byte in the option bytes and as loaded.
    void setReadProtection(quint8 rdp);
    // Flash pages in [low, high) refuse program and erase with WRPERR.
    void setWriteProtectedRange(quint32 low, quint32 high);
    quint32 optionWord(int index) const { return m_options[index & 1]; }
    quint32 status() const { return m_sr; }
    // Every key written, in order, as (register offset << 32) | key.
    const QList<quint64> &keys() const { return m_keys; }
    // Half pages programmed, by address.
    const QList<quint32> &halfPages() const { return m_halfPages; }
    // Pages erased, by address.
    const QList<quint32> &erasedPages() const { return m_erasedPages; }
    int optionReloads() const { return m_optionReloads; }

private:
    bool writeKey(quint32 reg, quint32 value);
    void writePecr(quint32 value);
    void writeOption(quint32 address, quint32 value);
    void reloadOptions();
    bool isProtected(quint32 address, quint32 length) const;
    quint32 readFlashWord(quint32 address) const;
    void storeFlashWord(quint32 address, quint32 value);

    SimPartDescription m_part;
    SimBus &m_bus;
    quint8 *m_flash;
    std::function<void()> m_chipReset;
    quint32 m_pecr = kPeLock | kPrgLock | kOptLock;
    quint32 m_sr = 0;
    quint32 m_options[2] = {0xFF5500AA, 0xFF8F0070};
    quint8 m_loadedRdp = kLevel0;
    quint8 m_loadedUser = 0x70;
    quint32 m_pendingKey[3] = {};
    bool m_keyLockedOut = false;
    quint32 m_halfPageBase = 0;
    QList<quint32> m_halfPageWords;
    int m_halfPageLatched = 0;
    quint32 m_protectLow = 0;
    quint32 m_protectHigh = 0;
    QList<quint64> m_keys;
    QList<quint32> m_halfPages;
    QList<quint32> m_erasedPages;
    int m_optionReloads = 0;
};

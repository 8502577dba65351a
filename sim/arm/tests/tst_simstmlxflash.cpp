// The STM32L0/L1-like flash interface of the simulated parts, driven by raw bus accesses as the
// debugger makes them: the key order, half-page and word programming, page erase, option bytes
// and their reload, and the error flags as the hardware sets them.
#include "simarmtarget.h"
#include "simbus.h"
#include "simstmlxflashinterface.h"

#include <QTest>

namespace {

constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kL0 = 0x40022000;
constexpr quint32 kPecr = kL0 + 0x04;
constexpr quint32 kPekeyr = kL0 + 0x0C;
constexpr quint32 kPrgkeyr = kL0 + 0x10;
constexpr quint32 kOptkeyr = kL0 + 0x14;
constexpr quint32 kSr = kL0 + 0x18;
constexpr quint32 kObr = kL0 + 0x1C;
constexpr quint32 kOptions = 0x1FF80000;
// Bits 8 to 13, 16 and 17 of the status register. End of operation is not among them, so tests
// that care about it add F::kEop.
constexpr quint32 kStatusErrors = 0x00033F00;

using F = SimStmLxFlashInterface;

SimPartDescription l0Part()
{
    SimPartDescription part;
    QString error;
    if (!SimPartDescription::fromFile(
                QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32l0.json"), part, &error))
        qFatal("%s", qPrintable(error));
    return part;
}

} // namespace

class TestSimStmLxFlash : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so a lock-out, flash
    // contents or protection set by one row cannot reach the next.
    void init() { m_target = std::make_unique<SimArmTarget>(l0Part()); }
    void cleanup() { m_target.reset(); }

    void keysOpenTheLocksOnlyInOrder_data();
    void keysOpenTheLocksOnlyInOrder();
    void halfPageProgrammedAtItsLastWord();
    void halfPageErrors();
    void pageEraseAndWordProgramming();
    void writeProtectionAndLocksSetWrperr();
    void optionReloadRegressionErasesTheFlash_data();
    void optionReloadRegressionErasesTheFlash();

private:
    // One 32-bit access as the debugger; false means the bus answered with an error. Many refused
    // operations are still accepted by the bus and show only in the status register, so the tests
    // check both.
    bool w(quint32 address, quint32 value)
    {
        return bus().write(address, 4, value, SimBusMaster::Debugger);
    }
    quint32 r(quint32 address)
    {
        // The bus result is not checked; the start value is there to stand out if a read leaves it
        // untouched.
        quint32 value = 0xDEADBEEF;
        bus().read(address, 4, value, SimBusMaster::Debugger);
        return value;
    }
    SimBus &bus() { return m_target->bus(); }
    F &flash() { return *m_target->stmFlashInterface(); }
    void unlockProgram()
    {
        // The first pair opens PECR, and only then does the second pair open the program memory.
        // Of the three lock bits 0x7 this leaves 0x4, the option lock.
        QVERIFY(w(kPekeyr, 0x89ABCDEF) && w(kPekeyr, 0x02030405));
        QVERIFY(w(kPrgkeyr, 0x8C9DAEBF) && w(kPrgkeyr, 0x13141516));
        QCOMPARE(r(kPecr) & 0x7, 0x4u);
    }
    void unlockOptions()
    {
        // The first key pair is written only while PECR is still locked, so this works both on a
        // fresh target and after unlockProgram().
        if (r(kPecr) & F::kPeLock)
            QVERIFY(w(kPekeyr, 0x89ABCDEF) && w(kPekeyr, 0x02030405));
        QVERIFY(w(kOptkeyr, 0xFBEAD9C8) && w(kOptkeyr, 0x24252627));
    }

    std::unique_ptr<SimArmTarget> m_target;
};

// The expected PECR value shows the locks that remain: bit 0 for PECR itself, bit 1 for program
// memory, bit 2 for the option bytes. All closed is 0x7, and PEKEY alone leaves 0x6.
void TestSimStmLxFlash::keysOpenTheLocksOnlyInOrder_data()
{
    QTest::addColumn<QList<quint32>>("registers");
    QTest::addColumn<QList<quint32>>("values");
    QTest::addColumn<quint32>("pecr");
    QTest::newRow("PEKEY") << QList<quint32>{kPekeyr, kPekeyr}
                           << QList<quint32>{0x89ABCDEF, 0x02030405} << 0x6u;
    QTest::newRow("PEKEY then PRGKEY")
            << QList<quint32>{kPekeyr, kPekeyr, kPrgkeyr, kPrgkeyr}
            << QList<quint32>{0x89ABCDEF, 0x02030405, 0x8C9DAEBF, 0x13141516} << 0x4u;
    // The option lock opens without the program key, so bit 1 stays set and 0x2 remains.
    QTest::newRow("PEKEY then OPTKEY")
            << QList<quint32>{kPekeyr, kPekeyr, kOptkeyr, kOptkeyr}
            << QList<quint32>{0x89ABCDEF, 0x02030405, 0xFBEAD9C8, 0x24252627} << 0x2u;
    // Each of these locks the interface until the next reset, with a bus error.
    QTest::newRow("PRGKEY before PEKEY")
            << QList<quint32>{kPrgkeyr, kPrgkeyr, kPekeyr, kPekeyr}
            << QList<quint32>{0x8C9DAEBF, 0x13141516, 0x89ABCDEF, 0x02030405} << 0x7u;
    // The right order follows the swapped one in the same row, and PECR must stay at 0x7: a
    // correct retry does not undo the lock-out.
    QTest::newRow("PEKEY swapped") << QList<quint32>{kPekeyr, kPekeyr, kPekeyr, kPekeyr}
                                   << QList<quint32>{0x02030405, 0x89ABCDEF, 0x89ABCDEF,
                                                     0x02030405}
                                   << 0x7u;
}

void TestSimStmLxFlash::keysOpenTheLocksOnlyInOrder()
{
    QFETCH(QList<quint32>, registers);
    QFETCH(QList<quint32>, values);
    QFETCH(quint32, pecr);
    QCOMPARE(r(kPecr), 0x7u);
    // The write stands left of && in the loop, so it is carried out even after an earlier one was
    // refused; the other way round the remaining keys would be skipped.
    bool allAccepted = true;
    for (int i = 0; i < registers.size(); ++i)
        allAccepted = w(registers.at(i), values.at(i)) && allAccepted;
    QCOMPARE(r(kPecr), pecr);
    // Rows that end fully locked must have seen at least one bus error, the other rows none.
    QCOMPARE(allAccepted, pecr != 0x7u);
    // A reset locks again and forgets a lock-out.
    flash().reset();
    QCOMPARE(r(kPecr), 0x7u);
    unlockProgram();
}

void TestSimStmLxFlash::halfPageProgrammedAtItsLastWord()
{
    unlockProgram();
    QVERIFY(w(kPecr, F::kFprg | F::kProg));
    // A half page is 16 words, or 64 bytes. Erased cells read as 0 on this flash, not as 0xFF.
    for (quint32 i = 0; i < 16; ++i) {
        QCOMPARE(r(kFlash + 0x40 + i * 4), 0u);
        QVERIFY(w(kFlash + 0x40 + i * 4, 0x11111111u * (i + 1)));
    }
    QCOMPARE(flash().halfPages(), QList<quint32>({kFlash + 0x40}));
    QCOMPARE(r(kFlash + 0x40), 0x11111111u);
    // The last word is at 0x40 + 15 * 4 = 0x7C. Its value wraps in 32 bits to 0x11111110, both
    // here and when it was written.
    QCOMPARE(r(kFlash + 0x7C), 0x11111111u * 16);
    QCOMPARE(r(kSr) & (F::kEop | kStatusErrors), F::kEop);
}

void TestSimStmLxFlash::halfPageErrors()
{
    unlockProgram();
    QVERIFY(w(kPecr, F::kFprg | F::kProg));
    // A word outside the half page being latched.
    QVERIFY(w(kFlash, 1) && w(kFlash + 0x40, 2));
    QCOMPARE(r(kSr) & kStatusErrors, F::kPgaErr);
    // Flags are cleared by writing 1 to them.
    QVERIFY(w(kSr, F::kPgaErr));
    QCOMPARE(r(kSr) & kStatusErrors, 0u);
    // Over words that are not erased.
    for (int pass = 0; pass < 2; ++pass)
        for (quint32 i = 0; i < 16; ++i)
            QVERIFY(w(kFlash + 0x80 + i * 4, 0xA5A5A5A5));
    // The first pass programs the half page and the second finds it filled. Only the first is
    // listed as programmed.
    QCOMPARE(r(kSr) & kStatusErrors, F::kNotZeroErr);
    QCOMPARE(flash().halfPages(), QList<quint32>({kFlash + 0x80}));
    // A byte write into the flash.
    QVERIFY(bus().write(kFlash + 0x100, 1, 0x55, SimBusMaster::Debugger));
    QCOMPARE(r(kSr) & F::kSizErr, F::kSizErr);
    QCOMPARE(r(kFlash + 0x100), 0u);
}

void TestSimStmLxFlash::pageEraseAndWordProgramming()
{
    unlockProgram();
    // With the mode bits clear, each word write programs at once, with no half page to fill. The
    // loop covers three pages of 128 bytes.
    QVERIFY(w(kPecr, 0));
    for (quint32 a = 0; a < 0x180; a += 4)
        QVERIFY(w(kFlash + a, 0xC0DE0000 | a));
    QCOMPARE(r(kFlash + 0x17C), 0xC0DE017Cu);
    QVERIFY(w(kPecr, F::kErase | F::kProg));
    // The write only selects the page: offset 0x84 erases 0x80 to 0xFF. The words on either side,
    // at 0x7C and 0x100, must keep their values.
    QVERIFY(w(kFlash + 0x84, 0));
    QCOMPARE(flash().erasedPages(), QList<quint32>({kFlash + 0x80}));
    QCOMPARE(r(kFlash + 0x7C), 0xC0DE007Cu);
    QCOMPARE(r(kFlash + 0x80), 0u);
    QCOMPARE(r(kFlash + 0xFC), 0u);
    QCOMPARE(r(kFlash + 0x100), 0xC0DE0100u);
}

void TestSimStmLxFlash::writeProtectionAndLocksSetWrperr()
{
    // Locked: nothing is written.
    QVERIFY(w(kFlash, 0x12345678));
    QCOMPARE(r(kSr) & kStatusErrors, F::kWrpErr);
    QCOMPARE(r(kFlash), 0u);
    // The flags stay set until they are cleared, and the next check needs to see an error of its
    // own.
    QVERIFY(w(kSr, kStatusErrors | F::kEop));
    flash().setWriteProtectedRange(kFlash + 0x80, kFlash + 0x100);
    unlockProgram();
    QVERIFY(w(kPecr, 0));
    QVERIFY(w(kFlash + 0x80, 1));
    QCOMPARE(r(kSr) & kStatusErrors, F::kWrpErr);
    // WRPERR is still set from the write before, yet the word just below the protected range is
    // programmed.
    QVERIFY(w(kFlash + 0x7C, 1));
    QCOMPARE(r(kFlash + 0x7C), 1u);
    QCOMPARE(r(kFlash + 0x80), 0u);
    // The option bytes are locked until their own key.
    QVERIFY(w(kSr, kStatusErrors));
    QVERIFY(w(kOptions, 0xFF5500AA));
    QCOMPARE(r(kSr) & kStatusErrors, F::kWrpErr);
}

void TestSimStmLxFlash::optionReloadRegressionErasesTheFlash_data()
{
    QTest::addColumn<quint32>("before");
    QTest::addColumn<quint32>("written");
    QTest::addColumn<quint32>("loaded");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<quint32>("errors");
    QTest::newRow("level 1 to 0") << 0xBBu << 0xFF5500AAu << 0xAAu << true << 0u;
    // The upper half of an option word is the complement of the lower: 0x00AA goes with 0xFF55.
    // Only the step from level 1 down to level 0 erases the flash.
    QTest::newRow("level 0 to 0") << 0xAAu << 0xFF5500AAu << 0xAAu << false << 0u;
    QTest::newRow("level 0 to 1") << 0xAAu << 0xFF4400BBu << 0xBBu << false << 0u;
    // A word whose complement does not match loads as level 1.
    QTest::newRow("bad complement") << 0xAAu << 0xFF0000AAu << 0x00u << false << F::kOptvErr;
    // At level 2 the option write itself is refused, so the reload finds the old level.
    QTest::newRow("level 2 keeps") << 0xCCu << 0xFF5500AAu << 0xCCu << false << F::kWrpErr;
}

void TestSimStmLxFlash::optionReloadRegressionErasesTheFlash()
{
    QFETCH(quint32, before);
    QFETCH(quint32, written);
    QFETCH(quint32, loaded);
    QFETCH(bool, erased);
    QFETCH(quint32, errors);
    unlockProgram();
    QVERIFY(w(kFlash + 0x200, 0x600DF00D));
    // The marker word is programmed before the protection level is set, so that the reload has
    // something to erase or to keep.
    flash().setReadProtection(quint8(before));
    QCOMPARE(r(kObr) & 0xFF, before);
    unlockOptions();
    QVERIFY(w(kOptions, written));
    // A wrong complement is noticed only when the options are loaded, so that row checks its flag
    // after the reload.
    if (errors != F::kOptvErr)
        QCOMPARE(r(kSr) & kStatusErrors, errors);
    QVERIFY(w(kPecr, r(kPecr) | F::kOblLaunch));
    QCOMPARE(flash().optionReloads(), 1);
    QCOMPARE(r(kObr) & 0xFF, loaded);
    QCOMPARE(r(kFlash + 0x200), erased ? 0u : 0x600DF00Du);
    // The chip reset locked the interface again.
    QCOMPARE(r(kPecr), 0x7u);
    if (errors == F::kOptvErr)
        QCOMPARE(r(kSr) & kStatusErrors, errors);
}

QTEST_GUILESS_MAIN(TestSimStmLxFlash)
#include "tst_simstmlxflash.moc"

// Run control and debug registers of the simulated Cortex-M core, seen through the debug port.
#include "simarmtarget.h"
#include "simcortexmcore.h"
#include "simtestdebugger.h"

#include <QTest>

namespace {

constexpr quint32 kRam = 0x20000000;
// Register selectors as DCRSR numbers them: 15 is the address execution continues from and 16 is
// xPSR, while 0 to 12 are the plain core registers and 13 is SP.
constexpr quint32 kPc = 15;
constexpr quint32 kXpsr = 16;

// Flash image: vector table (SP 0x20001000, reset at 0x100) and at 0x100 a counting loop:
//   0x100 movs r0, #0; 0x102 adds r0, #1; 0x104 adds r0, #1; 0x106 b 0x102
QByteArray loopImage()
{
    // The reset vector is 0x101 because bit 0 selects Thumb state; the core itself starts at
    // 0x100.
    QByteArray image = word(0x20001000) + word(0x00000101);
    // The two vector words take 8 bytes, so 0x100 - 8 = 248 filler bytes of 0xFF, the erased flash
    // value, put the loop exactly at 0x100.
    image.append(QByteArray(0x100 - image.size(), char(0xFF)));
    image.append(thumb({0x2000, 0x3001, 0x3001, 0xE7FC}));
    return image;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. Each test builds its own Fixture, so no core, flash or debug state carries
// over. Code either runs from the flash image, started by a reset, or from RAM through
// loadRamCode, started by run() or a step.
class TestSimCortexM : public QObject
{
    Q_OBJECT

private slots:
    void haltRequestEntersDebugState();
    void regRdyOnlyWhileHalted();
    void writesWithoutKeyAreIgnored();
    void singleStepExecutesOneInstruction();
    void bkptHaltsAtTheInstruction();
    void fpbComparatorHalts_data();
    void fpbComparatorHalts();
    void fpbNeedsItsKeyAndEnable();
    void resetHonoursVectorCatch_data();
    void resetHonoursVectorCatch();
    void resetLineHoldsTheCore();
    void haltRequestDuringResetHaltsOnRelease();
    void faultLocksUpOrHaltsOnHardFaultCatch();
    void itmStimulusBecomesSwoPackets();
    void dwtRegisters();

private:
    // A loaded part with debug power up. Member order matters: dbg is built from target, so target
    // must be declared first. A failed setup ends the program through qFatal, because QVERIFY in a
    // constructor would only return from it and the test would go on with a broken target.
    struct Fixture
    {
        explicit Fixture(const QString &part = QStringLiteral("simcm4"))
            : target(SimTestDebugger::loadPart(part))
            , dbg(target)
        {
            if (!target.isValid())
                qFatal("%s", qPrintable(target.errorString()));
            if (!dbg.powerUp())
                qFatal("no debug power");
        }
        // Halts, loads code into RAM and points PC at it in Thumb state.
        void loadRamCode(const QByteArray &code)
        {
            // The core has to be halted before its registers can be written, and it stays halted
            // on return; the caller decides how to start it.
            dbg.halt();
            dbg.writeBytes(kRam, code);
            // Bit 24 of xPSR is the Thumb bit. PC gets an even address here, so the state has to
            // come from this write.
            dbg.writeRegister(kXpsr, 0x01000000);
            dbg.writeRegister(kPc, kRam);
        }
        SimArmTarget target;
        SimTestDebugger dbg;
    };
};

void TestSimCortexM::haltRequestEntersDebugState()
{
    Fixture f;
    f.dbg.programFlash(0, loopImage());
    // 0x05FA in the upper half is the AIRCR write key and bit 2 is SYSRESETREQ. The reset makes
    // the core load SP and PC from the image just programmed.
    f.dbg.write32(SimCortexMCore::kAircr, 0x05FA0004);
    f.target.advance();
    QVERIFY(f.target.core().isRunning());
    QCOMPARE(f.dbg.dhcsr() & (SimCortexMCore::kCHalt | SimCortexMCore::kSHalt), 0u);

    f.dbg.halt();
    const quint32 dhcsr = f.dbg.dhcsr();
    QVERIFY(dhcsr & SimCortexMCore::kCHalt);
    QVERIFY(dhcsr & SimCortexMCore::kSHalt);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrHalted);
    const quint32 pc = f.dbg.readRegister(kPc);
    // The halt may land on any of the four instructions of the image, so only the range is fixed.
    QVERIFY(pc >= 0x100 && pc <= 0x106);
    // Halted means halted: more packets do not move the core.
    f.target.advance();
    QCOMPARE(f.dbg.readRegister(kPc), pc);
}

void TestSimCortexM::regRdyOnlyWhileHalted()
{
    Fixture f;
    f.dbg.programFlash(0, loopImage());
    f.dbg.write32(SimCortexMCore::kAircr, 0x05FA0004);
    f.target.advance();
    // Asks for a register transfer while the core runs; S_REGRDY must stay clear.
    f.dbg.write32(SimCortexMCore::kDcrsr, 0);
    QCOMPARE(f.dbg.dhcsr() & SimCortexMCore::kSRegRdy, 0u);
    f.dbg.halt();
    // R5 and R4 get different values, so a DCRDR that still holds the R4 transfer cannot pass for
    // a finished read of R5.
    f.dbg.writeRegister(5, 0x55555555);
    f.dbg.writeRegister(4, 0x12345678);
    // S_REGRDY clears with the DCRSR write and sets after the set number of polls (1 unless
    // set); until then DCRDR still holds what it held before.
    f.dbg.write32(SimCortexMCore::kDcrsr, 5);
    QCOMPARE(f.dbg.dhcsr() & SimCortexMCore::kSRegRdy, 0u);
    QVERIFY(f.dbg.dhcsr() & SimCortexMCore::kSRegRdy);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDcrdr), 0x55555555u);

    f.target.core().setRegisterReadyPolls(3);
    // DCRDR held the R5 value after the read above. Writing R4 again puts 0x12345678 there, which
    // makes the old content recognisable below.
    f.dbg.writeRegister(4, 0x12345678);
    f.dbg.write32(SimCortexMCore::kDcrsr, 5);
    // Each DHCSR read counts as one poll. With 3 set, three reads show S_REGRDY clear and the
    // fourth shows it set; the DCRDR read in between does not count.
    for (int poll = 0; poll < 3; ++poll)
        QCOMPARE(f.dbg.dhcsr() & SimCortexMCore::kSRegRdy, 0u);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDcrdr), 0x12345678u);
    QVERIFY(f.dbg.dhcsr() & SimCortexMCore::kSRegRdy);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDcrdr), 0x55555555u);
    // Without waiting for S_REGRDY this would return the 0x55555555 left by the R5 read.
    QCOMPARE(f.dbg.readRegister(4), 0x12345678u);
}

void TestSimCortexM::writesWithoutKeyAreIgnored()
{
    Fixture f;
    f.loadRamCode(thumb({0x2005, 0x2107, 0xE7FE}));
    // DHCSR without 0xA05F: no resume.
    f.dbg.writeDhcsr(0x00000001);
    f.target.advance();
    QVERIFY(f.target.core().isHalted());
    // Had the core resumed, PC would have left the first instruction.
    QCOMPARE(f.dbg.readRegister(kPc), kRam);
    // AIRCR without 0x05FA: no reset.
    f.dbg.write32(SimCortexMCore::kAircr, 0x00000004);
    QVERIFY(f.target.core().isHalted());
    QCOMPARE(f.dbg.readRegister(kPc), kRam);
    // And while running, a keyless halt request does nothing.
    f.dbg.run();
    f.target.advance();
    f.dbg.writeDhcsr(0x00000003);
    QVERIFY(f.target.core().isRunning());
    QCOMPARE(f.dbg.dhcsr() & SimCortexMCore::kSHalt, 0u);
}

void TestSimCortexM::singleStepExecutesOneInstruction()
{
    Fixture f;
    // movs r0, #5; movs r1, #7; adds r2, r0, r1; lsls r2, r2, #1; bkpt
    f.loadRamCode(thumb({0x2005, 0x2107, 0x1842, 0x0052, 0xBE00}));
    struct Expect
    {
        quint32 pc, reg, value;
    };
    // PC is the address of the next instruction after each step. The values follow from the code:
    // 5, 7, 5 + 7 = 12, then 12 shifted left by one = 24.
    const Expect steps[]
            = {{kRam + 2, 0, 5}, {kRam + 4, 1, 7}, {kRam + 6, 2, 12}, {kRam + 8, 2, 24}};
    for (const Expect &e : steps) {
        // DFSR bits are sticky and cleared by writing ones. Without this, HALTED from an earlier
        // halt would remain and the comparison below would prove nothing about this step.
        f.dbg.write32(SimCortexMCore::kDfsr, 0x1F);
        // Key, C_STEP and C_DEBUGEN with C_HALT clear: the core runs one instruction and halts
        // again.
        f.dbg.writeDhcsr(0xA05F0005);
        const quint32 dhcsr = f.dbg.dhcsr();
        QVERIFY(dhcsr & SimCortexMCore::kCHalt);
        QVERIFY(dhcsr & SimCortexMCore::kSHalt);
        QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrHalted);
        QCOMPARE(f.dbg.readRegister(kPc), e.pc);
        QCOMPARE(f.dbg.readRegister(e.reg), e.value);
        // Drops C_STEP with C_HALT set, so the next pass starts from a plain halt.
        f.dbg.writeDhcsr(0xA05F0003);
    }
    // Stepping onto the BKPT halts there with BKPT as the cause and does not move on.
    f.dbg.write32(SimCortexMCore::kDfsr, 0x1F);
    f.dbg.writeDhcsr(0xA05F0005);
    QCOMPARE(f.dbg.readRegister(kPc), kRam + 8);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrBkpt);
}

void TestSimCortexM::bkptHaltsAtTheInstruction()
{
    Fixture f;
    // movs r0, #1; adds r0, #1; bkpt; b .
    f.loadRamCode(thumb({0x2001, 0x3001, 0xBE00, 0xE7FE}));
    f.dbg.run();
    QVERIFY(f.dbg.runUntilHalted());
    const quint32 dhcsr = f.dbg.dhcsr();
    QVERIFY(dhcsr & SimCortexMCore::kCHalt);
    QVERIFY(dhcsr & SimCortexMCore::kSHalt);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrBkpt);
    // PC stays on the BKPT at offset 4 instead of moving past it. R0 is 1 + 1 = 2, so both earlier
    // instructions did run.
    QCOMPARE(f.dbg.readRegister(kPc), kRam + 4);
    QCOMPARE(f.dbg.readRegister(0), 2u);
}

// The two revisions encode a breakpoint differently. Revision 2 holds the halfword address with
// the enable in bit 0: 0x107 is 0x106 plus enable. Revision 1 holds a word address and picks the
// halfword in bits 31:30: 0x40000105 is the lower half of word 0x104, and 0x80000105 is the upper
// half, so it halts at 0x106.
void TestSimCortexM::fpbComparatorHalts_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<quint32>("fpCtrl");
    QTest::addColumn<quint32>("comparator");
    QTest::addColumn<quint32>("haltPc");
    QTest::newRow("revision 2 at 0x104")
            << QStringLiteral("simcm4") << 0x10000260u << 0x105u << 0x104u;
    QTest::newRow("revision 2 at 0x106")
            << QStringLiteral("simcm4") << 0x10000260u << 0x107u << 0x106u;
    QTest::newRow("revision 1 lower halfword")
            << QStringLiteral("simcm0") << 0x00000040u << 0x40000105u << 0x104u;
    QTest::newRow("revision 1 upper halfword")
            << QStringLiteral("simcm0") << 0x00000040u << 0x80000105u << 0x106u;
}

void TestSimCortexM::fpbComparatorHalts()
{
    QFETCH(QString, part);
    QFETCH(quint32, fpCtrl);
    QFETCH(quint32, comparator);
    QFETCH(quint32, haltPc);
    Fixture f(part);
    // Read before the unit is enabled, since ENABLE would change the value. It confirms that the
    // part has the revision whose encoding this row uses.
    QCOMPARE(f.dbg.read32(0xE0002000), fpCtrl);
    f.dbg.programFlash(0, loopImage());
    f.dbg.halt();
    // FP_CTRL takes the write only with KEY in bit 1; bit 0 is ENABLE.
    f.dbg.write32(0xE0002000, 3);
    // Uses comparator 1, one word after comparator 0, so a match is not tied to the first one.
    f.dbg.write32(0xE0002008 + 4, comparator);
    f.dbg.write32(SimCortexMCore::kDfsr, 0x1F);
    // The reset restarts the loop from 0x100 and must leave the FPB setup intact, or the
    // comparator would not match.
    f.dbg.write32(SimCortexMCore::kAircr, 0x05FA0004);
    QVERIFY(f.dbg.runUntilHalted());
    QVERIFY(f.dbg.dhcsr() & SimCortexMCore::kCHalt);
    QCOMPARE(f.dbg.readRegister(kPc), haltPc);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrBkpt);
}

void TestSimCortexM::fpbNeedsItsKeyAndEnable()
{
    Fixture f;
    f.dbg.programFlash(0, loopImage());
    f.dbg.halt();
    // Comparator 0 is armed for 0x104 up front, so from here on only the unit's enable decides
    // whether the loop halts.
    f.dbg.write32(0xE0002008, 0x105);
    // ENABLE without KEY is ignored: the unit stays off and the loop runs on.
    f.dbg.write32(0xE0002000, 1);
    QCOMPARE(f.dbg.read32(0xE0002000) & 1, 0u);
    f.dbg.write32(SimCortexMCore::kAircr, 0x05FA0004);
    for (int i = 0; i < 5; ++i)
        f.target.advance();
    QVERIFY(f.target.core().isRunning());
    // KEY and ENABLE: the next packet halts on the comparator.
    f.dbg.write32(0xE0002000, 3);
    QVERIFY(f.dbg.runUntilHalted(2));
    QCOMPARE(f.dbg.readRegister(kPc), 0x104u);
}

void TestSimCortexM::resetHonoursVectorCatch_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("vectorCatch");
    // Three kinds of reset, each with and without the vector catch, give six rows.
    for (const char *how : {"SYSRESETREQ", "VECTRESET", "reset line"}) {
        QTest::addRow("%s with VC_CORERESET", how) << QString::fromLatin1(how) << true;
        QTest::addRow("%s without VC_CORERESET", how) << QString::fromLatin1(how) << false;
    }
}

void TestSimCortexM::resetHonoursVectorCatch()
{
    QFETCH(QString, how);
    QFETCH(bool, vectorCatch);
    Fixture f;
    f.dbg.programFlash(0, loopImage());
    // Parks the core halted in RAM. A reset that does nothing would leave PC there, and without
    // the vector catch the reset also has to release this halt.
    f.loadRamCode(thumb({0xE7FE}));
    f.dbg.write32(SimCortexMCore::kDemcr, vectorCatch ? 1 : 0);
    f.dbg.write32(SimCortexMCore::kDfsr, 0x1F);
    // The value is dropped on purpose: the read clears any S_RESET_ST left from before, so the bit
    // checked below belongs to this reset.
    f.dbg.dhcsr();
    if (how == QLatin1String("SYSRESETREQ")) {
        f.dbg.write32(SimCortexMCore::kAircr, 0x05FA0004);
    } else if (how == QLatin1String("VECTRESET")) {
        f.dbg.write32(SimCortexMCore::kAircr, 0x05FA0001);
    } else {
        f.target.setResetLine(true);
        f.target.setResetLine(false);
    }
    // Read once and kept, because a second read would no longer show S_RESET_ST.
    const quint32 dhcsr = f.dbg.dhcsr();
    QVERIFY(dhcsr & SimCortexMCore::kSResetSt);
    if (vectorCatch) {
        QVERIFY(dhcsr & SimCortexMCore::kCHalt);
        QVERIFY(dhcsr & SimCortexMCore::kSHalt);
        QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrVcatch);
        // The catch stops the core after the vectors are loaded but before the first instruction:
        // vector 0x101 has become PC 0x100 with the Thumb bit in xPSR.
        QCOMPARE(f.dbg.readRegister(kPc), 0x100u);
        QCOMPARE(f.dbg.readRegister(13), 0x20001000u);
        QCOMPARE(f.dbg.readRegister(kXpsr), 0x01000000u);
    } else {
        QCOMPARE(dhcsr & (SimCortexMCore::kCHalt | SimCortexMCore::kSHalt), 0u);
        f.target.advance();
        QVERIFY(f.target.core().isRunning());
        f.dbg.halt();
        // The image sets R0 to 0 first, so a value above 0 comes from the adds in the loop.
        QVERIFY(f.dbg.readRegister(0) > 0);
    }
    // S_RESET_ST clears when read.
    QCOMPARE(f.dbg.dhcsr() & SimCortexMCore::kSResetSt, 0u);
}

void TestSimCortexM::resetLineHoldsTheCore()
{
    Fixture f;
    f.dbg.programFlash(0, loopImage());
    // The catch is off when reset is asserted, so the halt on release can only come from the DEMCR
    // write made while the line is held.
    f.dbg.write32(SimCortexMCore::kDemcr, 0);
    f.target.setResetLine(true);
    f.target.advance();
    QVERIFY(f.target.core().isHeldInReset());
    QVERIFY(!f.target.core().isRunning());
    // The debug logic survives the reset.
    f.dbg.write32(SimCortexMCore::kDemcr, 1);
    // Enables debug without C_HALT, which leaves the vector catch as the only reason to halt.
    f.dbg.writeDhcsr(0xA05F0001);
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDemcr), 1u);
    f.target.setResetLine(false);
    QVERIFY(f.target.core().isHalted());
    QCOMPARE(f.dbg.readRegister(kPc), 0x100u);
}

void TestSimCortexM::haltRequestDuringResetHaltsOnRelease()
{
    // A halt request written while nRST is held, without the reset vector catch: the core
    // must not run with C_HALT showing, or a host testing C_HALT takes it for halted.
    Fixture f;
    f.dbg.programFlash(0, loopImage());
    f.dbg.write32(SimCortexMCore::kDemcr, 0);
    f.dbg.write32(SimCortexMCore::kDfsr, 0x1F);
    f.target.setResetLine(true);
    f.dbg.halt();
    f.target.setResetLine(false);
    f.target.advance();
    QVERIFY(f.target.core().isHalted());
    const quint32 dhcsr = f.dbg.dhcsr();
    QVERIFY(dhcsr & SimCortexMCore::kCHalt);
    QVERIFY(dhcsr & SimCortexMCore::kSHalt);
    // HALTED rather than VCATCH shows that the request caused the halt, and PC at 0x100 shows that
    // no instruction ran before it, despite the advance.
    QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrHalted);
    QCOMPARE(f.dbg.readRegister(kPc), 0x100u);
}

void TestSimCortexM::faultLocksUpOrHaltsOnHardFaultCatch()
{
    // movs r0, #1; ldr r1, =0x30000000 (unmapped); ldr r1, [r1]; b .
    const QByteArray code = thumb({0x2001, 0x4901, 0x6809, 0xE7FE, 0x0000, 0x3000});
    {
        Fixture f;
        f.loadRamCode(code);
        f.dbg.run();
        f.target.advance();
        QVERIFY(f.target.core().isLockedUp());
        QVERIFY(f.dbg.dhcsr() & SimCortexMCore::kSLockup);
        // Lockup is not a debug halt, so S_HALT stays clear although the core makes no progress.
        QCOMPARE(f.dbg.dhcsr() & SimCortexMCore::kSHalt, 0u);
    }
    {
        Fixture f;
        f.loadRamCode(code);
        f.dbg.write32(SimCortexMCore::kDemcr, SimCortexMCore::kVcHardErr);
        f.dbg.run();
        f.target.advance();
        QVERIFY(f.dbg.dhcsr() & SimCortexMCore::kSHalt);
        QCOMPARE(f.dbg.read32(SimCortexMCore::kDfsr), SimCortexMCore::kDfsrVcatch);
        // PC names the faulting load at offset 4, not the instruction after it.
        QCOMPARE(f.dbg.readRegister(kPc), kRam + 4);
    }
}

void TestSimCortexM::itmStimulusBecomesSwoPackets()
{
    // ldr r0, =0xE0000000; movs r1, #0x41; strb r1, [r0]; ldr r2, =0x12345678;
    // str r2, [r0, #4]; bkpt
    const QByteArray code = thumb(
            {0x4802, 0x2141, 0x7001, 0x4A02, 0x6042, 0xBE00, 0x0000, 0xE000, 0x5678, 0x1234});
    // The ITM setup is the same in both passes, so TRCENA alone decides whether packets come out.
    for (bool trcena : {false, true}) {
        Fixture f;
        f.loadRamCode(code);
        f.dbg.write32(SimCortexMCore::kDemcr, trcena ? SimCortexMCore::kTrcEna : 0);
        f.dbg.write32(0xE0000E80, 1); // TCR.ITMENA
        f.dbg.write32(0xE0000E00, 3); // TER: ports 0 and 1
        f.dbg.run();
        QVERIFY(f.dbg.runUntilHalted());
        // Starts as true so that the check passes only if takeSwo clears it.
        bool overflow = true;
        const QByteArray swo = f.target.core().itm().takeSwo(1024, &overflow);
        QVERIFY(!overflow);
        // A packet header is the port number shifted left by 3, plus a size code: 1 for one byte,
        // 3 for four. Port 0 gives 01 then 41; port 1 gives 0B, then 0x12345678 with its lowest
        // byte first.
        QCOMPARE(swo, trcena ? QByteArray::fromHex("01410B78563412") : QByteArray());
    }
}

void TestSimCortexM::dwtRegisters()
{
    Fixture f;
    // The top four bits of DWT_CTRL give the number of comparators.
    QCOMPARE(f.dbg.read32(0xE0001000) >> 28, 4u);
    // The comparators' function registers are 16 bytes apart. They get the different values 5 to
    // 8, all written before the first is read back, so two registers sharing storage would show.
    for (quint32 n = 0; n < 4; ++n)
        f.dbg.write32(0xE0001028 + 16 * n, 0x5 + n);
    for (quint32 n = 0; n < 4; ++n)
        QCOMPARE(f.dbg.read32(0xE0001028 + 16 * n), 0x5 + n);
}

// Runs without a GUI, so no display is needed. The moc include after it is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSimCortexM)
#include "tst_simcortexm.moc"

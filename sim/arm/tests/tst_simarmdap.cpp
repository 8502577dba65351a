// The ARM debug port, MEM-AP and bus of the simulated target, driven by register transfers.
#include "simarmdebugport.h"
#include "simarmtarget.h"
#include "simbus.h"
#include "simmemap.h"
#include "simtestdebugger.h"

#include <QTest>

// Checks the debug port from the outside: each test that needs a target builds a fresh one from a
// part file, so no memory, power or sticky state carries over between tests or rows. Results are
// read back through the port, and in places also straight from the bus or the flash contents,
// which leaves CSW, TAR and the sticky flags alone.
class TestSimArmDap : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in order. A slot ending in _data is not a test; it supplies the
    // rows for the slot it is named after.
    void dpidrReadsThePartsValue();
    void accessPortNeedsDebugPower_data();
    void accessPortNeedsDebugPower();
    void ramThroughTarAndDrw();
    void tarWrapsAtTheBoundary_data();
    void tarWrapsAtTheBoundary();
    void narrowAccessesUseTheirByteLanes();
    void packedTransfersCarryAWholeWord_data();
    void packedTransfersCarryAWholeWord();
    void baseLeadsToTheRomTable();
    void mvfrFollowThePartsFpu_data();
    void mvfrFollowThePartsFpu();
    void faultSetsStickyUntilCleared_data();
    void faultSetsStickyUntilCleared();
    void busCannotProgramFlash();
    void flashControllerProgramsAndErases();
    void flashControllerRefusesWhenLockedOrProtected();
    void idrAndPartRegisters();
    void partFileErrors_data();
    void partFileErrors();
};

// Reads the DP without powering up first: unlike the AP, its identification register needs no
// debug power.
void TestSimArmDap::dpidrReadsThePartsValue()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm0")));
    QVERIFY2(target.isValid(), qPrintable(target.errorString()));
    SimTestDebugger dbg(target);
    quint32 value = 0;
    QCOMPARE(dbg.dpRead(0x0, value), quint8(SimArmDebugPort::AckOk));
    QCOMPARE(value, 0x0BB11477u);
}

void TestSimArmDap::accessPortNeedsDebugPower_data()
{
    // The delay is the number of CTRL/STAT reads that still show no acknowledge, so 199 makes the
    // 200th read the first good one; -1 withholds it for good.
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("readsUntilAck");
    QTest::newRow("at once") << 0 << 1;
    QTest::newRow("after 199 reads") << 199 << 200;
    QTest::newRow("never") << -1 << -1;
}

void TestSimArmDap::accessPortNeedsDebugPower()
{
    QFETCH(int, delay);
    QFETCH(int, readsUntilAck);
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    target.debugPort().setPowerUpDelay(delay);

    quint32 value = 0;
    // No power has been requested yet, so even the AP's identification register faults.
    QCOMPARE(dbg.apRead(SimMemAp::kIdr, value), quint8(SimArmDebugPort::AckFault));
    // Clears the sticky flags in ABORT bits 1 to 4. The fault just provoked would otherwise make
    // the later AP read fail even with power up.
    dbg.dpWrite(0x0, 0x1E);

    dbg.dpWrite(0x4, 0x50000000);
    int reads = 0;
    quint32 ctrlStat = 0;
    // Counts from 1, so reads is the number of the read that saw both acknowledges. The limit of
    // 300 leaves room for the 200 expected and still ends the row that is never acknowledged.
    for (reads = 1; reads <= 300; ++reads) {
        dbg.dpRead(0x4, ctrlStat);
        if ((ctrlStat & 0xA0000000) == 0xA0000000)
            break;
    }
    // Without the acknowledge the AP must go on faulting, and there is no read count to compare.
    if (readsUntilAck < 0) {
        QCOMPARE(ctrlStat & 0xA0000000, 0u);
        QCOMPARE(dbg.apRead(SimMemAp::kIdr, value), quint8(SimArmDebugPort::AckFault));
        return;
    }
    QCOMPARE(reads, readsUntilAck);
    QCOMPARE(dbg.apRead(SimMemAp::kIdr, value), quint8(SimArmDebugPort::AckOk));
    QCOMPARE(value, 0x24770011u);
    // Dropping the request drops the acknowledge.
    dbg.dpWrite(0x4, 0);
    dbg.dpRead(0x4, ctrlStat);
    QCOMPARE(ctrlStat & 0xA0000000, 0u);
}

void TestSimArmDap::ramThroughTarAndDrw()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    QCOMPARE(dbg.write32(0x20000100, 0xCAFEF00D), quint8(SimArmDebugPort::AckOk));
    QCOMPARE(dbg.read32(0x20000100), 0xCAFEF00Du);
    // Auto-increment: consecutive DRW accesses walk through memory.
    dbg.apWrite(SimMemAp::kTar, 0x20000200);
    // Relies on the CSW that read32 left behind: 32-bit size, single increment. Four words move
    // TAR by 16 to 0x20000210, and the last one, 0x44444444, lands at 0x2000020C.
    for (quint32 i = 0; i < 4; ++i)
        dbg.apWrite(SimMemAp::kDrw, 0x11111111 * (i + 1));
    QCOMPARE(target.memAp().tar(), 0x20000210u);
    QCOMPARE(dbg.read32(0x2000020C), 0x44444444u);
    quint8 lastAck = 0;
    QCOMPARE(dbg.read32(0x20000204, &lastAck), 0x22222222u);
    QCOMPARE(lastAck, quint8(SimArmDebugPort::AckOk));
    // RDBUFF holds the last AP read.
    quint32 rdbuff = 0;
    dbg.dpRead(0xC, rdbuff);
    QCOMPARE(rdbuff, 0x22222222u);
}

void TestSimArmDap::tarWrapsAtTheBoundary_data()
{
    // The boundary depends on the AP the part has, so the two rows use different parts.
    QTest::addColumn<QString>("part");
    QTest::addColumn<quint32>("boundary");
    QTest::newRow("AP IDR 0x24770011") << QStringLiteral("simcm4") << 4096u;
    QTest::newRow("other AP") << QStringLiteral("simcm0") << 1024u;
}

void TestSimArmDap::tarWrapsAtTheBoundary()
{
    QFETCH(QString, part);
    QFETCH(quint32, boundary);
    SimArmTarget target(SimTestDebugger::loadPart(part));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    // Starts two words below the boundary: 0x20000FF8 for 4096 and 0x200003F8 for 1024. The third
    // write is then the first one to wrap.
    const quint32 start = 0x20000000 + boundary - 8;
    dbg.apWrite(SimMemAp::kCsw, 0x23000052);
    dbg.apWrite(SimMemAp::kTar, start);
    for (quint32 i = 0; i < 4; ++i)
        dbg.apWrite(SimMemAp::kDrw, 0xA0 + i);
    // Words 3 and 4 wrapped to the start of the boundary block, not past it.
    QCOMPARE(dbg.read32(start), 0xA0u);
    QCOMPARE(dbg.read32(start + 4), 0xA1u);
    QCOMPARE(dbg.read32(0x20000000), 0xA2u);
    QCOMPARE(dbg.read32(0x20000004), 0xA3u);
    // The first word past the block would hold 0xA2 if TAR had simply counted on.
    QCOMPARE(dbg.read32(start + 8), 0u);
}

void TestSimArmDap::narrowAccessesUseTheirByteLanes()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    dbg.write32(0x20000010, 0x11223344);
    // 16-bit write at an address ending in 2: data from lanes 2-3.
    dbg.apWrite(SimMemAp::kCsw, 0x23000051);
    dbg.apWrite(SimMemAp::kTar, 0x20000012);
    dbg.apWrite(SimMemAp::kDrw, 0x12340000);
    // Only the upper half-word changes: 0x1122 becomes 0x1234 while 0x3344 stays.
    QCOMPARE(dbg.read32(0x20000010), 0x12343344u);
    // 8-bit write at an address ending in 1: lane 1 only.
    dbg.apWrite(SimMemAp::kCsw, 0x23000050);
    dbg.apWrite(SimMemAp::kTar, 0x20000011);
    dbg.apWrite(SimMemAp::kDrw, 0xFFFFABFF);
    // Of 0xFFFFABFF only 0xAB in bits 15:8 is stored, so the 0xFF lanes must leave no trace in the
    // word.
    QCOMPARE(dbg.read32(0x20000010), 0x1234AB44u);
    // 8-bit read at an address ending in 3: the byte comes back in bits 31:24.
    dbg.apWrite(SimMemAp::kCsw, 0x23000050);
    // CSW and TAR are both set again, because the read32 above changed them to a word access at
    // 0x20000010.
    dbg.apWrite(SimMemAp::kTar, 0x20000013);
    quint32 value = 0;
    dbg.apRead(SimMemAp::kDrw, value);
    // The top byte of 0x1234AB44 stays in its lane instead of moving down to bits 7:0, and the
    // other lanes read as 0.
    QCOMPARE(value, 0x12000000u);
}

void TestSimArmDap::packedTransfersCarryAWholeWord_data()
{
    // CSW with AddrInc = 10 (packed): each DRW transfer makes 4 / size accesses, each on the
    // byte lanes of its address, and TAR advances by 4.
    QTest::addColumn<quint32>("csw");
    // Bits 5:4 hold the packed mode and bits 2:0 the access size, 0 for bytes and 1 for
    // half-words.
    QTest::newRow("bytes") << 0x23000020u;
    QTest::newRow("half-words") << 0x23000021u;
}

void TestSimArmDap::packedTransfersCarryAWholeWord()
{
    QFETCH(quint32, csw);
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    dbg.apWrite(SimMemAp::kCsw, csw);
    quint32 value = 0;
    dbg.apRead(SimMemAp::kCsw, value);
    // Mask 0x37 covers the size and AddrInc fields. Reading them back shows that the AP took the
    // packed mode before the data checks rely on it.
    QCOMPARE(value & 0x37, csw & 0x37);

    dbg.apWrite(SimMemAp::kTar, 0x20000100);
    // With byte size this one transfer stores 0x11 at 0x20000100 up to 0x44 at 0x20000103; with
    // half-words it stores 0x2211 and then 0x4433.
    QCOMPARE(dbg.apWrite(SimMemAp::kDrw, 0x44332211), quint8(SimArmDebugPort::AckOk));
    QCOMPARE(dbg.apWrite(SimMemAp::kDrw, 0x88776655), quint8(SimArmDebugPort::AckOk));
    QCOMPARE(target.memAp().tar(), 0x20000108u);
    // Read straight from the bus, because read32 would replace the packed CSW and hide the order
    // of the bytes.
    QByteArray ram(8, '\0');
    target.bus().readBytes(0x20000100, reinterpret_cast<quint8 *>(ram.data()), 8);
    QCOMPARE(ram, QByteArray::fromHex("1122334455667788"));

    target.bus().writeBytes(0x20000200, reinterpret_cast<const quint8 *>("\xA1\xB2\xC3\xD4"), 4);
    dbg.apWrite(SimMemAp::kCsw, csw);
    dbg.apWrite(SimMemAp::kTar, 0x20000200);
    QCOMPARE(dbg.apRead(SimMemAp::kDrw, value), quint8(SimArmDebugPort::AckOk));
    // The lowest address ends up in the lowest byte: A1 B2 C3 D4 in memory reads as 0xD4C3B2A1.
    QCOMPARE(value, 0xD4C3B2A1u);
    QCOMPARE(target.memAp().tar(), 0x20000204u);
}

// Follows the path a debugger takes to find the core's components: from BASE to the ROM table, and
// through its entries to each block's ID registers.
void TestSimArmDap::baseLeadsToTheRomTable()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    quint32 base = 0;
    QCOMPARE(dbg.apRead(SimMemAp::kBase, base), quint8(SimArmDebugPort::AckOk));
    // Present, ADIv5 format, table at 0xE00FF000.
    QCOMPARE(base, 0xE00FF003u);
    // The low 12 bits are flags and not address: 0xE00FF003 gives the table at 0xE00FF000.
    const quint32 table = base & ~0xFFFu;
    // Joins the low bytes of the four component ID registers at 0xFF0 to 0xFFC, the first one
    // lowest. The class is then in bits 15:12: 1 in 0xB105100D, 0xE in 0xB105E00D.
    const auto componentId = [&dbg](quint32 block) {
        quint32 id = 0;
        for (int i = 0; i < 4; ++i)
            id |= (dbg.read32(block + 0xFF0 + 4 * quint32(i)) & 0xFF) << (8 * i);
        return id;
    };
    // The part number has 12 bits: the low eight come from the register at 0xFE0, the top four
    // from the low nibble at 0xFE4.
    const auto partNumber = [&dbg](quint32 block) {
        return (dbg.read32(block + 0xFE0) & 0xFF) | (dbg.read32(block + 0xFE4) & 0xF) << 8;
    };
    // A ROM table (class 1) of ARM's (JEP106 0x3B, continuation 4).
    QCOMPARE(componentId(table), 0xB105100Du);
    // The JEP106 code is split too: 0xB from the high nibble at 0xFE4 and 3 from the low bits at
    // 0xFE8 make 0x3B.
    QCOMPARE((dbg.read32(table + 0xFE4) >> 4) | (dbg.read32(table + 0xFE8) & 0x7) << 4, 0x3Bu);
    QCOMPARE(dbg.read32(table + 0xFD0) & 0xF, 4u);
    // Bit 0 says that system memory can be reached through this AP as well.
    QCOMPARE(dbg.read32(table + 0xFCC) & 1, 1u);

    // Entries up to the zero word: SCS, DWT, FPB, ITM, each a generic IP component (class 0xE)
    // with its part number.
    QList<QPair<quint32, quint32>> components;
    for (quint32 offset = 0; offset < 0xF00; offset += 4) {
        const quint32 entry = dbg.read32(table + offset);
        if (!entry)
            break;
        // Bit 0 marks the entry as present, bit 1 as being in the 32-bit format.
        QCOMPARE(entry & 0x3, 0x3u);
        // Entry offsets are signed, and the unsigned sum wraps to do the subtraction: 0xE00FF000 +
        // 0xFFF0F000 gives 0xE000E000.
        const quint32 block = table + (entry & ~0xFFFu);
        QCOMPARE(componentId(block), 0xB105E00Du);
        components.append({block, partNumber(block)});
    }
    const QList<QPair<quint32, quint32>> expected
            = {{0xE000E000, 0x00C}, {0xE0001000, 0x002}, {0xE0002000, 0x003}, {0xE0000000, 0x001}};
    // Comparing whole lists checks the order and number of the entries as well as their values.
    QCOMPARE(components, expected);
}

void TestSimArmDap::mvfrFollowThePartsFpu_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<quint32>("mvfr0");
    QTest::addColumn<quint32>("mvfr1");
    QTest::newRow("single-precision FPU") << QStringLiteral("simcm4") << 0x10110021u << 0x11000011u;
    QTest::newRow("no FPU") << QStringLiteral("simcm0") << 0u << 0u;
}

// These registers tell a debugger whether there is an FPU; a core without one must read as 0 and
// not fail.
void TestSimArmDap::mvfrFollowThePartsFpu()
{
    QFETCH(QString, part);
    QFETCH(quint32, mvfr0);
    QFETCH(quint32, mvfr1);
    SimArmTarget target(SimTestDebugger::loadPart(part));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    QCOMPARE(dbg.read32(0xE000EF40), mvfr0);
    QCOMPARE(dbg.read32(0xE000EF44), mvfr1);
}

void TestSimArmDap::faultSetsStickyUntilCleared_data()
{
    QTest::addColumn<bool>("jtag");
    QTest::addColumn<quint8>("failedAck");
    // A JTAG-DP has no FAULT acknowledge: a failed access answers OK and leaves the sticky flag.
    QTest::newRow("SWD: FAULT, ABORT clears") << false << quint8(SimArmDebugPort::AckFault);
    QTest::newRow("JTAG: OK, CTRL/STAT write-1 clears") << true << quint8(SimArmDebugPort::AckOk);
}

void TestSimArmDap::faultSetsStickyUntilCleared()
{
    QFETCH(bool, jtag);
    QFETCH(quint8, failedAck);
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    // Set before the first transfer, so power-up and everything after it follow the rules of the
    // chosen port.
    target.debugPort().setJtag(jtag);
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    quint8 ack = 0;
    // Nothing answers at this address in the part, so the access itself fails while the debug port
    // stays usable.
    dbg.read32(0x30000000, &ack);
    QCOMPARE(ack, failedAck);
    quint32 ctrlStat = 0;
    dbg.dpRead(0x4, ctrlStat);
    // The flag is the only sign of the failure on JTAG, where the acknowledge was OK.
    QVERIFY(ctrlStat & SimArmDebugPort::kStickyErr);
    // Every AP access fails while the sticky flag stands, even to good memory.
    QVERIFY(dbg.write32(0x20000000, 0x12345678) == failedAck);
    QCOMPARE(dbg.read32(0x20000000, &ack), 0u);
    QCOMPARE(ack, failedAck);

    // The other port's way of clearing does nothing.
    if (jtag)
        dbg.dpWrite(0x0, 0x1E);
    else
        dbg.dpWrite(0x4, 0x50000020);
    dbg.dpRead(0x4, ctrlStat);
    QVERIFY(ctrlStat & SimArmDebugPort::kStickyErr);

    // The CTRL/STAT value repeats the power requests in bits 28 and 30, as writing the clear bits
    // alone would drop debug power. Bit 5 clears STICKYERR; on SWD, bit 2 of ABORT does.
    if (jtag)
        dbg.dpWrite(0x4, 0x50000032);
    else
        dbg.dpWrite(0x0, 0x04);
    dbg.dpRead(0x4, ctrlStat);
    QVERIFY(!(ctrlStat & SimArmDebugPort::kStickyErr));
    // The same address that failed above now answers, so the flag was the only thing in the way.
    dbg.read32(0x20000000, &ack);
    QCOMPARE(ack, quint8(SimArmDebugPort::AckOk));
}

void TestSimArmDap::busCannotProgramFlash()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    quint8 ack = 0;
    QCOMPARE(dbg.write32(0x00000100, 0x12345678), quint8(SimArmDebugPort::AckFault));
    // The refused write left the sticky error set, and the read below would fail with it.
    dbg.dpWrite(0x0, 0x1E);
    QCOMPARE(dbg.read32(0x00000100, &ack), 0xFFFFFFFFu);
    QCOMPARE(ack, quint8(SimArmDebugPort::AckOk));
    // Compares the whole 64 KiB, so a write that went astray to another address would show too.
    QCOMPARE(target.flashContents(), QByteArray(0x10000, char(0xFF)));
}

void TestSimArmDap::flashControllerProgramsAndErases()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    QByteArray image;
    // 1500 bytes do not fill whole pages, so this also covers the padded last page.
    for (int i = 0; i < 1500; ++i)
        image.append(char(i * 7));
    dbg.programFlash(0x400, image);
    const quint32 fc = target.part().flashControllerBase;
    // programFlash does not look at the status itself, so the result is checked here.
    QCOMPARE(dbg.read32(fc + SimFlashController::Status) & SimFlashController::kStatusError, 0u);
    QCOMPARE(target.flashContents().mid(0x400, image.size()), image);
    // The same bytes must also be visible to a debugger reading through the AP, here from offset
    // 600, inside the third page.
    QCOMPARE(dbg.readBytes(0x400 + 600, 4), image.mid(600, 4));

    // Erase the sector holding 0x500: only 0x400-0x7FF goes back to 0xFF.
    dbg.write32(fc + SimFlashController::Addr, 0x500);
    // Any address inside the sector selects it. No keys are written again, since the unlock done
    // by programFlash still holds.
    dbg.write32(fc + SimFlashController::Cmd, SimFlashController::EraseSector);
    QCOMPARE(target.flashContents().mid(0x400, 0x400), QByteArray(0x400, char(0xFF)));
    // The 476 bytes of the image from 0x800 on belong to the next sector and must survive.
    QCOMPARE(target.flashContents().mid(0x800, image.size() - 0x400), image.mid(0x400));

    dbg.write32(fc + SimFlashController::Cmd, SimFlashController::EraseAll);
    QCOMPARE(target.flashContents(), QByteArray(0x10000, char(0xFF)));
}

void TestSimArmDap::flashControllerRefusesWhenLockedOrProtected()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    const quint32 fc = target.part().flashControllerBase;
    // The source is all zeros, so any byte that did get programmed would stand out against the
    // erased 0xFF.
    dbg.writeBytes(0x20004000, QByteArray(256, 0x00));
    dbg.write32(fc + SimFlashController::Src, 0x20004000);
    dbg.write32(fc + SimFlashController::Addr, 0x0);
    dbg.write32(fc + SimFlashController::Len, 256);
    // No key has been written since power-on, so the controller is still locked and must refuse.
    dbg.write32(fc + SimFlashController::Cmd, SimFlashController::ProgramPage);
    QCOMPARE(dbg.read32(fc + SimFlashController::Status),
             SimFlashController::kStatusError | SimFlashController::kStatusLocked);
    QCOMPARE(target.flashContents().left(256), QByteArray(256, char(0xFF)));

    // Unlocked, but the page is write protected; busy shows for two status reads.
    target.flashController().setWriteProtectedRange(0x0, 0x400);
    target.flashController().setBusyReads(2);
    // Writing the error bit clears it, so the error read below belongs to the new attempt and not
    // to the locked one.
    dbg.write32(fc + SimFlashController::Status, SimFlashController::kStatusError);
    dbg.write32(fc + SimFlashController::Key, SimFlashController::kKey1);
    dbg.write32(fc + SimFlashController::Key, SimFlashController::kKey2);
    // Source, address and length still hold the values from the first attempt; only the lock state
    // and the protection differ.
    dbg.write32(fc + SimFlashController::Cmd, SimFlashController::ProgramPage);
    // The comparison is exact: the error shows from the first busy read on, and the locked flag
    // must be gone after the two keys.
    QCOMPARE(dbg.read32(fc + SimFlashController::Status),
             SimFlashController::kStatusBusy | SimFlashController::kStatusError);
    QCOMPARE(dbg.read32(fc + SimFlashController::Status),
             SimFlashController::kStatusBusy | SimFlashController::kStatusError);
    // The third read is the first without busy, as two busy reads were asked for.
    QCOMPARE(dbg.read32(fc + SimFlashController::Status), SimFlashController::kStatusError);
    QCOMPARE(target.flashContents().left(256), QByteArray(256, char(0xFF)));

    // A page-crossing program is refused too.
    target.flashController().setBusyReads(0);
    dbg.write32(fc + SimFlashController::Status, SimFlashController::kStatusError);
    // 0x480 plus 256 bytes runs to 0x580, across the page limit at 0x500. It lies above the
    // protected range, so the crossing is the only ground for refusal.
    dbg.write32(fc + SimFlashController::Addr, 0x480);
    dbg.write32(fc + SimFlashController::Cmd, SimFlashController::ProgramPage);
    QCOMPARE(dbg.read32(fc + SimFlashController::Status), SimFlashController::kStatusError);
    // Covers both pages the program would have touched, so a partly executed command fails the
    // test too.
    QCOMPARE(target.flashContents().mid(0x400, 0x200), QByteArray(0x200, char(0xFF)));
}

void TestSimArmDap::idrAndPartRegisters()
{
    SimArmTarget target(SimTestDebugger::loadPart(QStringLiteral("simcm4")));
    SimTestDebugger dbg(target);
    QVERIFY(dbg.powerUp());
    // Bits 11:0 carry the device number, 0x413; the register at 0x40015800 holds the same number
    // in those bits.
    QCOMPARE(dbg.read32(0xE0042000), 0x10016413u);
    QCOMPARE(dbg.read32(0x40015800), 0x00000413u);
    // The CPUID names ARM (0x41) as implementer and 0xC24, the Cortex-M4, as the part number.
    QCOMPARE(dbg.read32(SimCortexMCore::kCpuid), 0x410FC241u);
    quint32 idr = 0;
    dbg.apRead(SimMemAp::kIdr, idr);
    QCOMPARE(idr, 0x24770011u);
}

void TestSimArmDap::partFileErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray ram = R"("ram": [{"base": "0x20000000", "size": "0x1000"}])";
    // A consistent flash section: four sectors of 0x400 make up the size of 0x1000. Rows that test
    // something else reuse it.
    const QByteArray flash = R"("flash": {"base": 0, "size": "0x1000", "pageSize": 256,
        "sectors": [{"size": "0x400", "count": 4}]})";
    QTest::newRow("not JSON") << QByteArray("{");
    QTest::newRow("no name") << QByteArray("{" + ram + "," + flash + "}");
    QTest::newRow("no RAM") << QByteArray(R"({"name": "X",)" + flash + "}");
    // Three sectors of 0x400 add up to 0xC00 and leave the last 0x400 of the flash without a
    // sector.
    QTest::newRow("sectors do not cover flash")
            << QByteArray(R"({"name": "X",)" + ram + R"(, "flash": {"base": 0, "size": "0x1000",
        "sectors": [{"size": "0x400", "count": 3}]}})");
    // 0x20000100 is a multiple of 0x100 but not of 0x400.
    QTest::newRow("RAM not 1 KiB aligned") << QByteArray(
            R"({"name": "X", "ram": [{"base": "0x20000100", "size": "0x1000"}],)" + flash + "}");
    // Both regions claim 0x0 to 0xFFF.
    QTest::newRow("RAM overlaps flash") << QByteArray(
            R"({"name": "X", "ram": [{"base": "0x0", "size": "0x1000"}],)" + flash + "}");
    QTest::newRow("unknown core") << QByteArray(R"({"name": "X", "core": {"model": "cortex-a9"},)"
                                                + ram + "," + flash + "}");
    QTest::newRow("FPB revision 3")
            << QByteArray(R"({"name": "X", "core": {"fpbRevision": 3},)" + ram + "," + flash + "}");
}

// Each description must be refused with a message; the wording is left free, so rewording an error
// does not break the test.
void TestSimArmDap::partFileErrors()
{
    QFETCH(QByteArray, json);
    SimPartDescription part;
    QString error;
    QVERIFY(!SimPartDescription::fromJson(json, part, &error));
    QVERIFY(!error.isEmpty());
}

// Runs the tests under a core application, as nothing here needs a display.
QTEST_GUILESS_MAIN(TestSimArmDap)
#include "tst_simarmdap.moc"

// The register maps of every target family against a scripted engine: the g and p replies from
// engine words, and P and G writes (bad input included) as the engine register writes they make.
// The PIC and dsPIC maps read each register by the number the part's description lists for its
// name.

#include "target/coreregistersdspic.h"
#include "target/coreregisterspic.h"
#include "target/createcoreregisters.h"
#include "fakeengine.h"
#include "rsp/hexconversions.h"

#include <QtTest>

#include <memory>

using brisktap::CoreRegisters;

namespace {

using Words = QMap<uint, uint>; // engine register → word

// Lengths count hex digits, not bytes, so a register of 32 bits takes 8 and the fourteen of them
// in the ARM row take 14 * 8.
QByteArray zeros(int digits)
{
    return QByteArray(digits, '0');
}

// Carries out one request ("g", "p<n>", "P<n>=<v>", "G<data>") the way the adapter does.
QByteArray carryOut(CoreRegisters &registers, const QByteArray &request)
{
    // The first character picks the operation and the rest is its argument. Register numbers in it
    // are hexadecimal, so p10 asks for register 16 and p22 for register 34.
    const QByteArray payload = request.mid(1);
    switch (request.at(0)) {
    case 'g':
        return registers.readAllReply();
    case 'p':
        return registers.readReply(int(hexToUInt(payload)));
    case 'P': {
        // What stands before "=" is the register number and what follows is the value, handed on
        // as undecoded digits so that the register map itself judges their width and whether they
        // are hex.
        const int equals = payload.indexOf('=');
        return registers.writeReply(int(hexToUInt(payload.left(equals))), payload.mid(equals + 1));
    }
    case 'G':
        return registers.writeAllReply(payload);
    }
    // A letter outside these four gives a null array, which would fail the comparison with a row's
    // expected reply.
    return {};
}

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". registersFor() is no slot, so it is not run as one.
class TestCoreRegisters : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void failedReadKeepsNoValue();
    void namesTakeTheDescribedNumbers_data();
    void namesTakeTheDescribedNumbers();
    void failedWriteSaysWhy();

private:
    // Scripts the engine and builds the register map on it. The map is given a plain pointer to
    // the engine, so callers declare the engine first and it is destroyed after the map.
    std::unique_ptr<CoreRegisters> registersFor(FakeEngine &engine, int architecture,
                                                int readAllCount, const Words &words);
};

std::unique_ptr<CoreRegisters> TestCoreRegisters::registersFor(FakeEngine &engine, int architecture,
                                                               int readAllCount, const Words &words)
{
    // The architecture is set before the map is created because createCoreRegisters() gets nothing
    // but the engine to choose the family from.
    engine.setArchitecture(TargetArchitecture(architecture));
    engine.setReadAllCount(readAllCount);
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        engine.setCoreRegister(it.key(), it.value());
    return brisktap::createCoreRegisters(&engine);
}

void TestCoreRegisters::replies_data()
{
    // One row is one request on a fresh engine: how many words the read-all list holds, the words
    // themselves, a register whose single read fails, and then what must come back.
    QTest::addColumn<int>("architecture");
    QTest::addColumn<int>("readAllCount");
    QTest::addColumn<Words>("words");
    QTest::addColumn<int>("failingRegister"); // -1: none
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // The engine's register operations, in order.
    QTest::addColumn<QStringList>("engineCalls");

    // A g that the read-all list covers makes this one engine call. In the ARM row below,
    // 0x12345678 comes out as 78563412 and register 17's 0xAAAAAAAA must not show up, since the
    // reply ends with xpsr.
    const QStringList readAll{"ReadAllCoreRegisters(*)"};
    const QByteArray readFailed = "Debug: Reading CODRE failed.";

    // ARM: r0..r15 then xpsr (engine register 16); register 20 packs the four special registers.
    QTest::newRow("ARM g")
            << int(ARM) << 25
            << Words{{0, 0x12345678}, {15, 0x08000101}, {16, 0x01000000}, {17, 0xAAAAAAAA}} << -1
            << QByteArray("g") << QByteArray("78563412" + zeros(14 * 8) + "01010008" + "00000001")
            << readAll;
    // The request's 15 is hex for 21. From the packed word 0x0000AB00 the reply takes the second
    // lowest byte alone, giving the two digits "ab".
    QTest::newRow("ARM p15 basepri")
            << int(ARM) << 25 << Words{{20, 0x0000AB00}} << -1 << QByteArray("p15")
            << QByteArray("ab") << QStringList{"ReadCoreRegister(20,*)"};
    // Hex 10 is 16, which for xpsr is also the engine's number. 0x21000000 goes out least
    // significant byte first as 00000021.
    QTest::newRow("ARM p10 xpsr") << int(ARM) << 25 << Words{{16, 0x21000000}} << -1
                                  << QByteArray("p10") << QByteArray("00000021")
                                  << QStringList{"ReadCoreRegister(16,*)"};
    // The loop counts in decimal while the request is written in hex, so it sends p1a to p20. The
    // empty call list shows that such numbers are refused without asking the engine.
    for (int number = 26; number <= 32; ++number)
        QTest::addRow("ARM p%d has no record", number)
                << int(ARM) << 25 << Words{} << -1 << "p" + QByteArray::number(number, 16)
                << QByteArray("E01") << QStringList{};
    // With a read-all list of no words, each of the 17 registers is fetched singly after the
    // read-all call, in ascending order.
    QStringList armSingleReads{"ReadAllCoreRegisters(*)"};
    for (int reg = 0; reg <= 16; ++reg)
        armSingleReads << QStringLiteral("ReadCoreRegister(%1,*)").arg(reg);
    // A failed single read does not fail the whole g: r0 becomes eight "x", r1 still shows 0x11 as
    // 11000000, and the remaining 15 registers are zeros. The engine is still asked for all 17.
    QTest::newRow("ARM g, empty list, single read fails")
            << int(ARM) << 0 << Words{{1, 0x11}} << 0 << QByteArray("g")
            << QByteArray("xxxxxxxx" "11000000" + zeros(15 * 8)) << armSingleReads;

    // PIC: PC is 24 bits wide and holds 21.
    QTest::newRow("PIC p0") << int(PIC) << 8 << Words{{0, 0xFFFFFFFF}} << -1 << QByteArray("p0")
                            << QByteArray("ffff1f") << QStringList{"ReadCoreRegister(0,*)"};
    // The 24 bits of the PC give 563412, six registers of one byte give 12 zeros, and register 7
    // shows 0xFF as 1f because five of its bits are visible.
    QTest::newRow("PIC g") << int(PIC) << 8 << Words{{0, 0x00123456}, {7, 0xFF}} << -1
                           << QByteArray("g") << QByteArray("563412" + zeros(12) + "1f") << readAll;
    // A PIC16's executive saves fewer registers than the map lists: the list ends early and
    // a register the part does not give is marked unavailable, its p answered with the reason.
    const QStringList pic16Reads{"ReadAllCoreRegisters(*)", "ReadCoreRegister(5,*)",
                                 "ReadCoreRegister(6,*)", "ReadCoreRegister(7,*)"};
    // Five words cover registers 0 to 4, so 5, 6 and 7 are read singly. Register 5 gives 00, 6
    // gives 03, and 7 fails and gives "xx", two characters because the marker is as wide as the
    // register.
    QTest::newRow("PIC g, a register the part does not give")
            << int(PIC) << 5 << Words{{0, 0x100}, {1, 0x42}, {6, 0x03}} << 7 << QByteArray("g")
            << QByteArray("000100" "42" + zeros(6) + "00" "03" "xx") << pic16Reads;
    // Asked for by itself, the register that g marks with "xx" is answered with its name, the
    // engine's status number and that status's text.
    QTest::newRow("PIC p7 the part does not give")
            << int(PIC) << 5 << Words{} << 7 << QByteArray("p7")
            << QByteArray("E.the target's register PCLATU cannot be read (92: " + readFailed
                          + ")")
            << QStringList{"ReadCoreRegister(7,*)"};
    // Widths differ inside one reply: 6 digits for register 0, then 4 each. Register 1 shows the
    // low 16 bits of 0xABCD1234, ten zero registers take 40 digits, and register 12 shows just the
    // low byte of 0x1234 as 3400.
    QTest::newRow("dsPIC g") << int(dsPIC) << 13 << Words{{1, 0xABCD1234}, {12, 0x1234}} << -1
                             << QByteArray("g")
                             << QByteArray(zeros(6) + "3412" + zeros(40) + "3400") << readAll;
    // AVR in gdb's layout: r0..r31 (engine registers 3..34), SREG, SP, then PC as four bytes.
    const Words avr{{0, 0x1234}, {1, 0x3FFF}, {2, 0x80}, {3, 0x11}, {34, 0x22}};
    // The order differs from the engine's: engine register 3 comes first as 11, thirty zero
    // registers follow, 34 gives 22, then engine registers 2, 1 and 0 close the reply as 80, ff3f
    // and 34120000.
    QTest::newRow("AVR g") << int(AVR) << 35 << avr << -1 << QByteArray("g")
                           << QByteArray("11" + zeros(60) + "22" + "80" + "ff3f" + "34120000")
                           << readAll;
    // Hex 22 is 34: numbers 0 to 31 are r0 to r31, 32 is SREG, 33 is SP and 34 is PC. The engine's
    // number for it is 0.
    QTest::newRow("AVR p22 PC") << int(AVR) << 35 << avr << -1 << QByteArray("p22")
                                << QByteArray("34120000")
                                << QStringList{"ReadCoreRegister(0,*)"};
    // PIC32 in gdb's MIPS numbering: g holds r0..r31, status, lo, hi, badvaddr, cause and pc
    // (engine registers 32, 33, 34, 36, 42, 52); the FPU's are read one by one.
    const Words pic32{{1, 0x01}, {32, 0x20}, {33, 0x21}, {34, 0x22}, {36, 0x24},
                      {42, 0x2A}, {52, 0x9D000008}, {57, 0xF1}, {120, 0xFC}};
    // r0 takes 8 zeros, r1 is 1, r2 to r31 take 30 * 8 zeros, and the six special registers
    // follow. Each word but the PC's equals its engine number, so a swapped pair would show.
    QTest::newRow("PIC32 g") << int(PIC32) << 121 << pic32 << -1 << QByteArray("g")
                             << QByteArray(zeros(8) + "01000000" + zeros(30 * 8) + "20000000"
                                           + "21000000" + "22000000" + "24000000" + "2a000000"
                                           + "0800009d")
                             << readAll;
    // The g reply holds numbers 0 to 37, so the FPU's start at 38 and hex 27, which is 39, is f1.
    QTest::newRow("PIC32 p27 f1") << int(PIC32) << 121 << pic32 << -1 << QByteArray("p27")
                                  << QByteArray("f1000000")
                                  << QStringList{"ReadCoreRegister(57,*)"};
    // Hex 46 is 70, the number after the 32 floating point registers that start at 38.
    QTest::newRow("PIC32 p46 fcsr") << int(PIC32) << 121 << pic32 << -1 << QByteArray("p46")
                                    << QByteArray("fc000000")
                                    << QStringList{"ReadCoreRegister(120,*)"};

    // RISC-V: a read-all list of 23 words leaves x23..x31 and pc to single reads.
    Words riscv;
    // Reply, words and calls are built together in one loop, so they cannot disagree about which
    // registers fall outside the list.
    QByteArray riscvReply;
    QStringList riscvCalls = readAll;
    for (uint reg = 0; reg <= 32; ++reg) {
        // Each value carries its own register number: register 5 holds 0x80000005 and must be
        // shown as 05000080. A value fetched from the wrong place is therefore visible.
        riscv.insert(reg, 0x80000000u + reg);
        riscvReply += toHexLittleEndian(0x80000000u + reg, 8);
        // Words 0 to 22 are in the list, which leaves 23 to 32, ten registers, to be read one at a
        // time.
        if (reg >= 23)
            riscvCalls << QStringLiteral("ReadCoreRegister(%1,*)").arg(reg);
    }
    // Missing words are filled in by single reads, so the client sees the same full reply as with
    // a complete list.
    QTest::newRow("RISC-V g, short list")
            << int(RISCV) << 23 << riscv << -1 << QByteArray("g") << riscvReply << riscvCalls;
    // Register 30 starts at digit 30 * 8 = 240. Its eight digits alone change. The calls stay the
    // same, because the failed read is still attempted and the reading goes on to 31 and 32.
    QByteArray riscvReplyWithoutT5 = riscvReply;
    riscvReplyWithoutT5.replace(30 * 8, 8, "xxxxxxxx");
    QTest::newRow("RISC-V g, a single read fails")
            << int(RISCV) << 23 << riscv << 30 << QByteArray("g") << riscvReplyWithoutT5
            << riscvCalls;
    // Here even a single p asks for the whole list first, unlike the ARM rows. Register 32 (hex
    // 20) lies beyond its 23 words, so a single read follows.
    QTest::newRow("RISC-V p20 pc beyond the list")
            << int(RISCV) << 23 << riscv << -1 << QByteArray("p20") << QByteArray("20000080")
            << QStringList{"ReadAllCoreRegisters(*)", "ReadCoreRegister(32,*)"};
    // With 33 words the list holds register 5, and no single read may follow the read-all.
    QTest::newRow("RISC-V p5 within the list")
            << int(RISCV) << 33 << riscv << -1 << QByteArray("p5") << QByteArray("05000080")
            << readAll;
    // Hex 41 is 65, past the registers known here. The refusal comes before even the read-all
    // call.
    QTest::newRow("RISC-V p41 has no record")
            << int(RISCV) << 33 << riscv << -1 << QByteArray("p41") << QByteArray("E01")
            << QStringList{};

    // Writes: a value is the register's bytes, least significant first, exactly its width.
    QTest::newRow("P14=01 primask keeps the other bytes")
            << int(ARM) << 25 << Words{{20, 0x02000300}} << -1 << QByteArray("P14=01")
            << QByteArray("OK")
            << QStringList{"ReadCoreRegister(20,*)",
                           QString("WriteCoreRegister(20,%1)").arg(0x2000301)};
    // This register is the top byte of the packed word: 0x00000301 with 02 written there becomes
    // 0x02000301, the lower bytes being read first and put back.
    QTest::newRow("P17=02 control")
            << int(ARM) << 25 << Words{{20, 0x00000301}} << -1 << QByteArray("P17=02")
            << QByteArray("OK")
            << QStringList{"ReadCoreRegister(20,*)",
                           QString("WriteCoreRegister(20,%1)").arg(0x2000301)};
    // The digits are bytes in ascending order, so 00000001 means 0x01000000. The value fills the
    // whole word, and nothing has to be read before it is written.
    QTest::newRow("P10=00000001 xpsr")
            << int(ARM) << 25 << Words{} << -1 << QByteArray("P10=00000001") << QByteArray("OK")
            << QStringList{QString("WriteCoreRegister(16,%1)").arg(0x1000000)};
    // One byte takes two digits, so four are refused. The check comes before the read of register
    // 20 that a valid write would start with.
    QTest::newRow("P14=0001 too wide")
            << int(ARM) << 25 << Words{{20, 0x02000300}} << -1 << QByteArray("P14=0001")
            << QByteArray("E01") << QStringList{};
    // The value has a full word's eight digits, so it is the number, hex 19 or 25, that gets this
    // request refused.
    QTest::newRow("P19=00000000 no record")
            << int(ARM) << 25 << Words{} << -1 << QByteArray("P19=00000000") << QByteArray("E01")
            << QStringList{};
    // The two characters have the right width, so this row reaches the check of the digits
    // themselves.
    QTest::newRow("P14=0x not hex") << int(ARM) << 25 << Words{} << -1 << QByteArray("P14=0x")
                                    << QByteArray("E01") << QStringList{};
    // The PC shows 21 of its 24 bits: the others keep what the engine's word holds.
    QTest::newRow("PIC P0 24 bits")
            << int(PIC) << 8 << Words{{0, 0xE00000}} << -1 << QByteArray("P0=563412")
            << QByteArray("OK")
            << QStringList{"ReadCoreRegister(0,*)",
                           QString("WriteCoreRegister(0,%1)").arg(0xF23456)};

    // Hex 21 is 33, the SP, which is engine register 1. The bytes fe 3f make 0x3FFE, and no read
    // precedes the write.
    QTest::newRow("AVR P21 SP") << int(AVR) << 35 << Words{} << -1 << QByteArray("P21=fe3f")
                                << QByteArray("OK")
                                << QStringList{QString("WriteCoreRegister(1,%1)").arg(0x3FFE)};

    // The data of a G has the layout of the g reply: 17 registers of 8 digits, 136 in all. Values
    // from 0x100 to 0x110 tell the registers apart.
    QByteArray armLayout;
    QStringList armWrites;
    for (uint reg = 0; reg <= 16; ++reg) {
        armLayout += toHexLittleEndian(0x100u + reg, 8);
        armWrites << QStringLiteral("WriteCoreRegister(%1,%2)").arg(reg).arg(0x100u + reg);
    }
    QTest::newRow("G the g layout")
            << int(ARM) << 25 << Words{} << -1 << "G" + armLayout << QByteArray("OK") << armWrites;
    // 128 digits hold 16 complete registers, yet none of them is written: the length is checked
    // before the first write.
    QTest::newRow("G one register short")
            << int(ARM) << 25 << Words{} << -1 << "G" + armLayout.left(16 * 8) << QByteArray("E01")
            << QStringList{};
    // One digit over, 137 in all, is refused in the same way, not cut to length.
    QTest::newRow("G one digit long") << int(ARM) << 25 << Words{} << -1 << "G" + armLayout + "0"
                                      << QByteArray("E01") << QStringList{};
}

void TestCoreRegisters::replies()
{
    QFETCH(int, architecture);
    QFETCH(int, readAllCount);
    QFETCH(Words, words);
    QFETCH(int, failingRegister);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, engineCalls);

    FakeEngine engine;
    std::unique_ptr<CoreRegisters> registers
            = registersFor(engine, architecture, readAllCount, words);
    // The guard matters because -1 converted to uint32_t would name register 0xFFFFFFFF instead of
    // none.
    if (failingRegister >= 0)
        engine.setFailingRegister(uint32_t(failingRegister));

    // The request is carried out first, as the call list is filled by it. A row with an empty list
    // thus proves that the refusal never touched the engine.
    QCOMPARE(carryOut(*registers, request), reply);
    QCOMPARE(engine.describedCalls(), engineCalls);
}

void TestCoreRegisters::failedReadKeepsNoValue()
{
    // A register that could not be read is read again next time, never answered from memory.
    FakeEngine engine;
    std::unique_ptr<CoreRegisters> registers = registersFor(engine, ARM, 25, {{0, 0x12345678}});
    // This status applies to single reads of any register, whereas setFailingRegister() fails one.
    // It stays in force until set back to 0.
    engine.setStatus(QStringLiteral("ReadCoreRegister"), 92);
    QCOMPARE(registers->readReply(0),
             QByteArray("E.the target's register r0 cannot be read (92: Debug: Reading CODRE "
                        "failed.)"));
    engine.setStatus(QStringLiteral("ReadCoreRegister"), 0);
    QCOMPARE(registers->readReply(0), QByteArray("78563412"));
    // Two calls, the failed one and the good one: the failure was not remembered as an answer.
    QCOMPARE(engine.callsNamed(QStringLiteral("ReadCoreRegister")).size(), 2);

    // Within one command a value read is reused; invalidation makes the next read fresh.
    engine.setCoreRegister(0, 1);
    // The engine now holds 1, but the value kept from the last read is given until invalidate()
    // drops it.
    QCOMPARE(registers->readReply(0), QByteArray("78563412"));
    registers->invalidate();
    QCOMPARE(registers->readReply(0), QByteArray("01000000"));

    // When the read-all call itself fails, the g gets a plain error number, with no fallback to
    // single reads.
    engine.setStatus(QStringLiteral("ReadAllCoreRegisters"), 92);
    QCOMPARE(registers->readAllReply(), QByteArray("E01"));

    // A g with no register read has nothing to show: it says why the first one failed.
    FakeEngine silent;
    // With no words in the list and each single read failing, there is not one value to show. A
    // reply of nothing but "x" would hide the cause, so the error is sent instead.
    std::unique_ptr<CoreRegisters> none = registersFor(silent, ARM, 0, {});
    silent.setStatus(QStringLiteral("ReadCoreRegister"), 92);
    QCOMPARE(none->readAllReply(),
             QByteArray("E.the target's register r0 cannot be read (92: Debug: Reading CODRE "
                        "failed.)"));
}

void TestCoreRegisters::namesTakeTheDescribedNumbers_data()
{
    // Here the register map is given a description, so the rows carry no list length or failing
    // register: namesTakeTheDescribedNumbers() uses five words throughout.
    QTest::addColumn<int>("architecture");
    QTest::addColumn<Words>("words");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("engineCalls");

    // Both descriptions number their registers otherwise than gdb does.
    const QString fsr0hAbsent = QStringLiteral(
            "E.the target's register FSR0H cannot %1 (the part's register description lists no "
            "register FSR0H)");
    // Engine register 3 holds 0x02 as a decoy: a map that ignored the description would answer 02
    // instead of 77.
    QTest::newRow("PIC p3 FSR0L is the description's 4")
            << int(PIC) << Words{{3, 0x02}, {4, 0x77}} << QByteArray("p3") << QByteArray("77")
            << QStringList{"ReadCoreRegister(4,*)"};
    // No entry in the description means no engine number to ask for, so the reason is given
    // without an engine call.
    QTest::newRow("PIC p4 FSR0H not listed")
            << int(PIC) << Words{} << QByteArray("p4") << fsr0hAbsent.arg("be read").toLatin1()
            << QStringList{};
    // Word 3 belongs to BSR and does not appear. FSR0L is taken from word 4, and the four
    // registers that the description lacks give two "x" each.
    QTest::newRow("PIC g") << int(PIC) << Words{{0, 0x100}, {1, 0x42}, {2, 0x1B}, {4, 0x77}}
                           << QByteArray("g") << QByteArray("000100" "42" "1b" "77" "xxxxxxxx")
                           << QStringList{"ReadAllCoreRegisters(*)"};
    // Writing to the absent register gives the same reason with "be written" in it, and again the
    // engine is left alone.
    QTest::newRow("PIC P4 FSR0H not listed")
            << int(PIC) << Words{} << QByteArray("P4=01")
            << fsr0hAbsent.arg("be written").toLatin1() << QStringList{};
    // A debugger can send back what g gave it: the "x" registers are skipped and the G still
    // succeeds. The PC is read first because part of its word is hidden. Hex 42, 1b and 77 are the
    // 66, 27 and 119 in the calls.
    QTest::newRow("PIC G leaves the unavailable alone")
            << int(PIC) << Words{} << QByteArray("G" "200100" "42" "1b" "77" "xxxxxxxx")
            << QByteArray("OK")
            << QStringList{"ReadCoreRegister(0,*)", QString("WriteCoreRegister(0,%1)").arg(0x120),
                           "WriteCoreRegister(1,66)", "WriteCoreRegister(2,27)",
                           "WriteCoreRegister(4,119)"};
    // The description starts with pc at 0 and W0 at 1, which puts W12 at 13. The word at 7 is a
    // decoy that would be read as 0660.
    QTest::newRow("dsPIC p7 W12 is the description's 13")
            << int(dsPIC) << Words{{7, 0x6006}, {13, 0xC00C}} << QByteArray("p7")
            << QByteArray("0cc0") << QStringList{"ReadCoreRegister(13,*)"};
    // The request is the letter p followed by hex c, which is 12. SR shows the low byte of 0x1234,
    // hence 3400.
    QTest::newRow("dsPIC p12 SR is the description's 17")
            << int(dsPIC) << Words{{12, 0xB00B}, {17, 0x1234}} << QByteArray("pc")
            << QByteArray("3400") << QStringList{"ReadCoreRegister(17,*)"};
    // The value 5a00 is 0x005A. Its low byte goes into the word 0x1234 and the high byte 0x12
    // stays, which makes 0x125A.
    QTest::newRow("dsPIC P SR keeps the bits gdb is not shown")
            << int(dsPIC) << Words{{17, 0x1234}} << QByteArray("Pc=5a00") << QByteArray("OK")
            << QStringList{"ReadCoreRegister(17,*)",
                           QString("WriteCoreRegister(17,%1)").arg(0x125A)};
}

void TestCoreRegisters::namesTakeTheDescribedNumbers()
{
    QFETCH(int, architecture);
    QFETCH(Words, words);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, engineCalls);

    // Makes a description whose numbers count up from the given first one, in the order of the
    // names.
    auto listed = [](const QStringList &names, int first) {
        QList<DescribedRegister> described;
        for (const QString &name : names)
            described.append({name, uint8_t(first++), 0});
        return described;
    };
    FakeEngine engine;
    engine.setArchitecture(TargetArchitecture(architecture));
    // Five words match the five names of the PIC description, numbers 0 to 4, so its g needs no
    // single reads.
    engine.setReadAllCount(5);
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        engine.setCoreRegister(it.key(), it.value());
    std::unique_ptr<CoreRegisters> registers;
    // The maps are built directly here, since createCoreRegisters() takes no description from the
    // caller.
    if (architecture == PIC) {
        registers = std::make_unique<brisktap::CoreRegistersPic>(
                &engine, listed({"pc", "WREG", "STATUS", "BSR", "FSR0L"}, 0));
    } else {
        // This puts pc at 0, W0 to W15 at 1 to 16 and SR at 17, the numbers that the dsPIC rows
        // expect.
        QStringList names{"pc"};
        for (int w = 0; w < 16; ++w)
            names << QStringLiteral("W%1").arg(w);
        names << "SR";
        registers = std::make_unique<brisktap::CoreRegistersDsPic>(&engine, listed(names, 0));
    }
    QCOMPARE(carryOut(*registers, request), reply);
    QCOMPARE(engine.describedCalls(), engineCalls);
}

void TestCoreRegisters::failedWriteSaysWhy()
{
    FakeEngine engine;
    std::unique_ptr<CoreRegisters> registers = registersFor(engine, ARM, 25, {});
    engine.setStatus(QStringLiteral("WriteCoreRegister"), 93);
    // The expected text is asked of a second engine, so the test does not depend on the wording of
    // status 93.
    QCOMPARE(registers->writeReply(0, "01000000"),
             QByteArray("E.the target's register r0 cannot be written (93: "
                        + FakeEngine().GetStatusMsg(93).toLatin1() + ")"));
    // The zeros have the exact length of an ARM register set, so the request passes the length
    // check and fails at its first write, that of r0.
    QCOMPARE(registers->writeAllReply(QByteArray(17 * 8, '0')),
             QByteArray("E.the target's register r0 cannot be written (93: "
                        + FakeEngine().GetStatusMsg(93).toLatin1() + ")"));
}

// Provides a main() with a QCoreApplication and no GUI. The .moc file is included below because a
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCoreRegisters)
#include "tst_coreregisters.moc"

// STM32L0 and STM32L1 flash written and erased by the host through the flash interface of the
// simulated parts: half pages with the keys in order, page erase at its place in the
// flash, error flags failing the operation, the mass erase by read-protection regression, and
// reading and verifying as the RAM algorithm family does.

#include "armsimtarget.h"
#include "logcapture.h"
#include "memorybuffer.h"
#include "statustable.h"
#include "testbytes.h"

#include "simstmlxflashinterface.h"

#include <QtTest>

using namespace ArmSimTarget;

namespace {

constexpr int kConnectHalted = 1;
// Offsets within the flash interface, not bus addresses: the simulated interface records its keys
// by offset.
constexpr quint32 kPeKeyr = 0x0C;
constexpr quint32 kPrgKeyr = 0x10;
constexpr quint32 kOptKeyr = 0x14;
constexpr quint32 kL0Interface = 0x40022000;

// Text that is not valid JSON gives an empty object here and no error.
QJsonObject pack(const QString &name)
{
    return QJsonDocument::fromJson(
                   readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/%1.json").arg(name)))
            .object();
}

// Puts the register into the upper 32 bits and the value into the lower: key(0x0C, 0x89ABCDEF) is
// 0x0000000C89ABCDEF. The widening has to come before the shift, as a 32-bit value cannot be
// shifted by 32.
quint64 key(quint32 reg, quint32 value)
{
    return quint64(reg) << 32 | value;
}

} // namespace

// Each test calls start() and then works on two sides of one simulated part. m_target writes,
// erases and verifies through the link as the programmer does, while flash() and onInterface()
// look at the part directly to see what really happened there.
class TestStmL0L1Sim : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void l0WritesHalfPagesPaddedWithZeros();
    void halfPagesHoldExactlyTheImage_data();
    void halfPagesHoldExactlyTheImage();
    void linkFaultFailsTheWriteAndLeavesTheInterfaceUsable_data();
    void linkFaultFailsTheWriteAndLeavesTheInterfaceUsable();
    void writeOfNothingLeavesTheInterfaceUsable_data();
    void writeOfNothingLeavesTheInterfaceUsable();
    void sectorEraseHitsThePagesAtTheirOffsets_data();
    void sectorEraseHitsThePagesAtTheirOffsets();
    void writeIntoProtectedPageFailsNamingTheFlag();
    void massErase_data();
    void massErase();
    void writtenImageVerifiedAndReadBack_data();
    void writtenImageVerifiedAndReadBack();
    void programmedWithoutAnAlgorithmFile_data();
    void programmedWithoutAnAlgorithmFile();
    void resetStartsFromTheVectorTable_data();
    void resetStartsFromTheVectorTable();

private:
    // Builds a fresh part for each call, so flash, protection and recorded keys of an earlier row
    // are gone. Options have to be set after this call, because it replaces m_packs as well.
    void start(const QString &series, bool withAlgorithm = true)
    {
        m_packs = std::make_unique<Packs>();
        m_bench = std::make_unique<coresightsim::SimArmBench>();
        QVERIFY(m_bench->start(coresightsim::loadPart(QStringLiteral("simstm32") + series),
                               "127.0.0.13"));
        // The series gives the name of the pack: "l0" becomes STM32L0SIM64.
        QJsonObject partPack = pack(QStringLiteral("STM32%1SIM64").arg(series.toUpper()));
        // Without this entry the pack offers no algorithm file; the rest of the pack stays the
        // same.
        if (!withAlgorithm)
            partPack.remove(QStringLiteral("Flash algorithm"));
        m_target = m_packs->target(partPack, &m_bench->link());
        QCOMPARE(m_target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    }
    // Runs f on the simulated flash interface from within withTarget() and hands back its result
    // by value, so lists such as the keys are copies and stay as they were while the part works
    // on.
    template<typename F>
    auto onInterface(F f)
    {
        return m_bench->arm->withTarget([&](SimArmTarget &t) { return f(*t.stmFlashInterface()); });
    }
    // Reads over the simulated bus and not through m_target, so an error in the programmer's own
    // reading cannot hide one in its writing. The offset counts from the flash base.
    QByteArray flash(quint32 offset = 0, int length = kFlashSize)
    {
        return m_bench->busBytes(kFlash + offset, length);
    }
    // The image holds the bytes at the given address. The status is returned unchecked, since some
    // tests expect a failure.
    int write(const QByteArray &bytes, quint32 address = kFlash)
    {
        MemoryManager image = Packs::image(bytes, address);
        return m_target->writeChip(&image, 0);
    }

    // The target uses the link of the bench and comes from the packs, so it is declared last and
    // thereby destroyed first.
    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<coresightsim::SimArmBench> m_bench;
    std::unique_ptr<TargetProgrammingArm> m_target;
};

// Runs after each data row, also after a failed one. The target goes first because it was given a
// pointer to the bench's link.
void TestStmL0L1Sim::cleanup()
{
    m_target.reset();
    m_bench.reset();
    m_packs.reset();
}

void TestStmL0L1Sim::l0WritesHalfPagesPaddedWithZeros()
{
    start(QStringLiteral("l0"));
    QVERIFY(m_target->inherits("STM_L0XX_L1XX"));
    QCOMPARE(write(pattern(100)), 0);
    // The L0 half page has 64 bytes, so 100 bytes take two of them, 128 bytes, and the last 28 are
    // filled with the erased value 0.
    QCOMPARE(flash(0, 128), pattern(100) + QByteArray(28, '\0'));
    QCOMPARE(onInterface([](SimStmLxFlashInterface &f) { return f.halfPages(); }),
             QList<quint32>({kFlash, kFlash + 64}));
    const QList<quint64> keys = onInterface([](SimStmLxFlashInterface &f) { return f.keys(); });
    QVERIFY(keys.size() >= 4);
    // The order matters: the two PEKEYR keys open FLASH_PECR, and only then do the two PRGKEYR
    // keys open the program memory. Keys sent later are not looked at here.
    QCOMPARE(keys.mid(0, 4), QList<quint64>({key(kPeKeyr, 0x89ABCDEF), key(kPeKeyr, 0x02030405),
                                             key(kPrgKeyr, 0x8C9DAEBF),
                                             key(kPrgKeyr, 0x13141516)}));
}

void TestStmL0L1Sim::halfPagesHoldExactlyTheImage_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<quint32>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<quint32>("halfPage");
    // Data starting and ending inside a half page; the last row spans many status reads and
    // a 4 KiB boundary.
    QTest::newRow("L0") << QStringLiteral("l0") << 0x48u << 300 << 64u;
    QTest::newRow("L1") << QStringLiteral("l1") << 0x210u << 1000 << 128u;
    QTest::newRow("L1 long") << QStringLiteral("l1") << 0xF00u << 0x1235 << 128u;
}

void TestStmL0L1Sim::halfPagesHoldExactlyTheImage()
{
    QFETCH(QString, series);
    QFETCH(quint32, offset);
    QFETCH(int, size);
    QFETCH(quint32, halfPage);
    start(series);
    QCOMPARE(write(pattern(size), kFlash + offset), 0);
    // The compare runs to 0x3000, past the end of the longest row at 0x2135, so that bytes written
    // outside the image would show.
    QCOMPARE(flash(0, 0x3000),
             QByteArray(int(offset), '\0') + pattern(size)
                     + QByteArray(0x3000 - int(offset) - size, '\0'));
    // The image's CODE buffer starts at the flash base, erased bytes ahead of the data.
    QList<quint32> halfPages;
    // For the L0 row the end is 72 + 300 = 372, which gives six half pages, from 0 to 320. The
    // first holds no data but is programmed too, as the image starts at the flash base.
    for (quint32 at = 0; at < offset + quint32(size); at += halfPage)
        halfPages << kFlash + at;
    // The lists must be equal, so each half page is programmed once and in rising order.
    QCOMPARE(onInterface([](SimStmLxFlashInterface &f) { return f.halfPages(); }), halfPages);
    // One unlock for the whole write.
    QCOMPARE(onInterface([](SimStmLxFlashInterface &f) { return f.keys().size(); }), 4);
}

void TestStmL0L1Sim::linkFaultFailsTheWriteAndLeavesTheInterfaceUsable_data()
{
    // Borrows the rows of another test, which hold just the series. A column or row added there
    // reaches this test too.
    writtenImageVerifiedAndReadBack_data();
}

void TestStmL0L1Sim::linkFaultFailsTheWriteAndLeavesTheInterfaceUsable()
{
    QFETCH(QString, series);
    start(series);
    // The reply to the first block of flash data answers another command.
    m_bench->probe().core().injectFault({SimFault::Kind::WrongEcho, 0,
                                         SimRequestFilter::adapterCommand(0x06), 1});
    // Which error is reported is left open; the write must not claim success.
    QVERIFY(write(pattern(0x800)) != 0);
    // The fault is lifted so that the recovery below is tested on a sound link.
    m_bench->probe().core().clearFaults();
    // The failed write may have filled some half pages, and programming over them would be
    // refused, so the range is erased first.
    QCOMPARE(m_target->eraseRange(kFlash, kFlash + 0x800), 0);
    // Another pattern than before, so that bytes left over from the failed write would not pass
    // for new ones.
    QCOMPARE(write(pattern(0x800, 7)), 0);
    QCOMPARE(flash(0, 0x900), pattern(0x800, 7) + QByteArray(0x100, '\0'));
}

void TestStmL0L1Sim::writeOfNothingLeavesTheInterfaceUsable_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QByteArray>("bytes");
    // Erased flash reads 0x00: an image of zeros holds nothing to program.
    QTest::newRow("L0 zeros") << QStringLiteral("l0") << QByteArray(0x100, '\0');
    QTest::newRow("L1 zeros") << QStringLiteral("l1") << QByteArray(0x100, '\0');
    QTest::newRow("L0 empty") << QStringLiteral("l0") << QByteArray();
}

// A write with nothing to program leaves FLASH_PECR out of half-page mode, where a page erase
// would be refused.
void TestStmL0L1Sim::writeOfNothingLeavesTheInterfaceUsable()
{
    QFETCH(QString, series);
    QFETCH(QByteArray, bytes);
    start(series);
    // Puts data into the flash so that the erase below has something to remove.
    QCOMPARE(write(pattern(0x100)), 0);
    // Nothing to program is a success, not an error, and the state it leaves is what the erase
    // right after it tests.
    QCOMPARE(write(bytes), 0);
    QCOMPARE(m_target->eraseRange(kFlash, kFlash + 0x100), 0);
    QCOMPARE(flash(0, 0x100), QByteArray(0x100, '\0'));
    QCOMPARE(write(pattern(0x100, 7)), 0);
    QCOMPARE(flash(0, 0x100), pattern(0x100, 7));
}

void TestStmL0L1Sim::sectorEraseHitsThePagesAtTheirOffsets_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<quint32>("from");
    QTest::addColumn<quint32>("to");
    QTest::addColumn<quint32>("page");
    // The end of a range is not part of it: 0x80 to 0x100 is one L0 page of 0x80 bytes, and 0x100
    // to 0x400 on the L1 is the pages at 0x100, 0x200 and 0x300.
    QTest::newRow("L0 one page") << QStringLiteral("l0") << 0x80u << 0x100u << 0x80u;
    QTest::newRow("L1 three pages") << QStringLiteral("l1") << 0x100u << 0x400u << 0x100u;
}

void TestStmL0L1Sim::sectorEraseHitsThePagesAtTheirOffsets()
{
    QFETCH(QString, series);
    QFETCH(quint32, from);
    QFETCH(quint32, to);
    QFETCH(quint32, page);
    start(series);
    QCOMPARE(write(pattern(0x600)), 0);
    QCOMPARE(m_target->eraseRange(kFlash + from, kFlash + to), 0);
    QList<quint32> pages;
    for (quint32 at = from; at < to; at += page)
        pages << kFlash + at;
    QCOMPARE(onInterface([](SimStmLxFlashInterface &f) { return f.erasedPages(); }), pages);
    // The bytes on both sides of the erased range must keep the pattern, so an erase one page off
    // fails here even if the count of pages is right.
    QCOMPARE(flash(0, 0x600),
             pattern(int(from)) + QByteArray(int(to - from), '\0') + pattern(0x600).mid(int(to)));
}

void TestStmL0L1Sim::writeIntoProtectedPageFailsNamingTheFlag()
{
    start(QStringLiteral("l0"));
    onInterface([](SimStmLxFlashInterface &f) {
        // Protects the second L0 page, which the 0x100 bytes written below reach after the first.
        f.setWriteProtectedRange(kFlash + 0x80, kFlash + 0x100);
        return 0;
    });
    LogCapture log;
    QCOMPARE(write(pattern(0x100)), int(Status::WriteFailed));
    QVERIFY2(log.texts().contains(QStringLiteral("WRPERR set")),
             qPrintable(log.texts().join(QLatin1Char('\n'))));
    QCOMPARE(flash(0x80, 0x80), QByteArray(0x80, '\0'));
    // The flag is cleared: the next operations outside the protected page succeed.
    QCOMPARE(onInterface([](SimStmLxFlashInterface &f) { return f.status() & 0x33F00; }), 0u);
    // The failed write may have programmed the first page before it met the protected one, so that
    // page is erased before it is written again.
    QCOMPARE(m_target->eraseRange(kFlash, kFlash + 0x80), 0);
    QCOMPARE(write(pattern(0x80, 7)), 0);
    QCOMPARE(flash(0, 0x80), pattern(0x80, 7));
    // The protection still holds and stops an erase as well, which has a status of its own.
    QCOMPARE(m_target->eraseRange(kFlash + 0x80, kFlash + 0x100), int(Status::SectorEraseFailed));
    // Half pages are programmed over erased flash only: the chip refuses the rest.
    QCOMPARE(write(pattern(0x40)), int(Status::WriteFailed));
    QVERIFY(log.texts().contains(QStringLiteral("NOZERERR set")));
}

// The byte 0xAA stands for level 0, 0xCC for level 2 and 0xBB for level 1. A part at level 0 has
// no lower level to go to, yet its mass erase has to succeed all the same.
void TestStmL0L1Sim::massErase_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("rdp");
    QTest::addColumn<int>("result");
    QTest::newRow("L0 level 1") << QStringLiteral("l0") << 0xBB << 0;
    QTest::newRow("L0 level 0") << QStringLiteral("l0") << 0xAA << 0;
    QTest::newRow("L0 level 2") << QStringLiteral("l0") << 0xCC << int(Status::TargetLocked);
    QTest::newRow("L1 level 1") << QStringLiteral("l1") << 0xBB << 0;
    QTest::newRow("L1 level 0") << QStringLiteral("l1") << 0xAA << 0;
}

void TestStmL0L1Sim::massErase()
{
    QFETCH(QString, series);
    QFETCH(int, rdp);
    QFETCH(int, result);
    start(series);
    QCOMPARE(write(pattern(0x400)), 0);
    // Set after the write and directly in the part, so that the flash holds data when the
    // protection takes effect.
    onInterface([rdp](SimStmLxFlashInterface &f) {
        f.setReadProtection(quint8(rdp));
        return 0;
    });
    QCOMPARE(m_target->eraseChipMass(), result);
    // A refused mass erase must leave the whole pattern in place.
    if (result != 0) {
        QCOMPARE(flash(0, 0x400), pattern(0x400));
        return;
    }
    QCOMPARE(flash(), QByteArray(kFlashSize, '\0'));
    // The upper half of an option word is the complement of the lower: 0x00AA gives 0xFF55. The
    // low byte 0xAA shows that the part ends at level 0, whichever level it started from.
    QCOMPARE(onInterface([](SimStmLxFlashInterface &f) { return f.optionWord(0); }),
             0xFF5500AAu);
    if (series == QLatin1String("l1"))
        QCOMPARE(onInterface([](SimStmLxFlashInterface &f) { return f.optionWord(1); }),
                 0xFF0F00F0u);
    // Starts as false so that the blank check itself has to set it.
    bool blank = false;
    QCOMPARE(m_target->checkChipBlank(&blank, 1), 0);
    QVERIFY(blank);
}

void TestStmL0L1Sim::writtenImageVerifiedAndReadBack_data()
{
    QTest::addColumn<QString>("series");
    QTest::newRow("L0") << QStringLiteral("l0");
    QTest::newRow("L1") << QStringLiteral("l1");
}

void TestStmL0L1Sim::writtenImageVerifiedAndReadBack()
{
    QFETCH(QString, series);
    start(series);
    MemoryManager image = Packs::image(pattern(1000));
    QCOMPARE(m_target->writeChip(&image, 0), 0);
    // Type 0 is the check by CRC, which runs an algorithm on the part, and type 1 does without
    // one; programmedWithoutAnAlgorithmFile() shows the difference.
    for (const int verifyType : {0, 1}) {
        // Declared inside the loop, so the true of the first check cannot stand in for the second.
        bool equal = false;
        QCOMPARE(m_target->verifyChip(&image, &equal, verifyType), 0);
        QVERIFY(equal);
    }
    MemoryManager readBack(QSharedPointer<MemoryDescriptor>::create());
    QCOMPARE(m_target->readChip(&readBack), 0);
    // The data read back may be longer than the image, so only the first 1000 bytes are compared.
    QCOMPARE(readBack.getBuffer(CODE)->getData().left(1000), pattern(1000));
}

void TestStmL0L1Sim::programmedWithoutAnAlgorithmFile_data()
{
    writtenImageVerifiedAndReadBack_data();
}

// The host drives the flash interface itself: only the CRC check runs an algorithm on the part.
void TestStmL0L1Sim::programmedWithoutAnAlgorithmFile()
{
    QFETCH(QString, series);
    start(series, false);
    QCOMPARE(write(pattern(0x200)), 0);
    // Erases the upper half of what was written, so the compare below shows both a page erase and
    // bytes that survive it.
    QCOMPARE(m_target->eraseRange(kFlash + 0x100, kFlash + 0x200), 0);
    QCOMPARE(flash(0, 0x200), pattern(0x100) + QByteArray(0x100, '\0'));
    MemoryManager image = Packs::image(pattern(0x100));
    bool equal = false;
    QCOMPARE(m_target->verifyChip(&image, &equal, 1), 0);
    QVERIFY(equal);
    // The same image and flash just passed with type 1, so the failure comes from the missing
    // algorithm and not from the data.
    QCOMPARE(m_target->verifyChip(&image, &equal, 0), int(Status::FlashAlgorithmFailed));
    QCOMPARE(m_target->eraseChipMass(), 0);
    QCOMPARE(flash(), QByteArray(kFlashSize, '\0'));
}

void TestStmL0L1Sim::resetStartsFromTheVectorTable_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("resetType");
    QTest::addColumn<bool>("replaced");
    // The L0 core (ARMv6-M) has no vector reset; the L1 core (ARMv7-M) has one.
    QTest::newRow("L0 vector") << QStringLiteral("l0") << QStringLiteral("Vector reset") << true;
    QTest::newRow("L0 system") << QStringLiteral("l0") << QStringLiteral("System reset") << false;
    QTest::newRow("L0 hardware") << QStringLiteral("l0") << QStringLiteral("Hardware reset")
                                 << false;
    QTest::newRow("L1 vector") << QStringLiteral("l1") << QStringLiteral("Vector reset") << false;
}

// Whatever reset type is chosen, a reset leaves the core at the reset vector with the stack
// pointer of the vector table; a vector reset the core lacks is done as a system reset.
void TestStmL0L1Sim::resetStartsFromTheVectorTable()
{
    QFETCH(QString, series);
    QFETCH(QString, resetType);
    QFETCH(bool, replaced);
    constexpr quint32 kStackTop = kRam + 0x1000;
    constexpr quint32 kResetHandler = kFlash + 0x40;
    // A table of 0x40 bytes with the handler right behind it; only the first two words of the
    // table, stack pointer and reset handler, are filled.
    QByteArray program(0x44, '\0');
    qToLittleEndian(kStackTop, program.data());
    // Bit 0 marks Thumb code and has to be set in the vector. It is not part of the address, so pc
    // is compared with the plain kResetHandler.
    qToLittleEndian(kResetHandler | 1, program.data() + 4);
    // A branch to itself keeps pc at the handler, even if the core runs for a while before it is
    // halted.
    program.replace(0x40, 2, QByteArray::fromHex("fee7")); // b .
    start(series);
    QCOMPARE(write(program), 0);
    m_packs->options().setValue(QStringLiteral("Reset Type"), resetType);

    LogCapture log;
    QCOMPARE(m_target->resetTarget(true), 0);
    uint32_t sp = 0;
    uint32_t pc = 0;
    // Register 13 is the stack pointer and 15 the program counter.
    QCOMPARE(m_target->readCoreRegister(13, &sp), 0);
    QCOMPARE(m_target->readCoreRegister(15, &pc), 0);
    QCOMPARE(sp, kStackTop);
    QCOMPARE(pc, kResetHandler);
    // The replacement has to be told once, and a reset type the core does have must not give the
    // note.
    const QStringList notes = log.texts().filter(QStringLiteral("no vector reset"));
    QCOMPARE(notes.size(), replaced ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestStmL0L1Sim)
#include "tst_stml0l1sim.moc"

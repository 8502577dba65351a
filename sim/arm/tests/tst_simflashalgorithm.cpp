// The project's RAM flash algorithm on the simulated part: loaded and started as the host
// starts it (file at its load address, parameter block, Thumb state, PC, SP, BKPT at the return
// address) or as the probe's run command starts it.
#include "simarmtarget.h"
#include "simcortexmcore.h"
#include "simflashcontroller.h"
#include "simtestdebugger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtEndian>

namespace {

struct Descriptor
{
    // Nine consecutive words in the order in which the image stores them. descriptorOf() fills
    // them by position, so moving a field here would silently give it another word's value. Rig
    // clears bit 0 of ret before it uses it as a memory address.
    quint32 load, buffer, entry, flashBase, params, ret, pageSize, sectorSize, valid;
};

// The block sits at offset 0x500 of the image and its last word is at 0x520, so the image must
// hold at least 0x524 bytes: the words are read straight from its data, without a length check.
Descriptor descriptorOf(const QByteArray &image)
{
    const auto w = [&](int offset) {
        return qFromLittleEndian<quint32>(image.constData() + 0x500 + offset);
    };
    return {w(0x00), w(0x04), w(0x08), w(0x0C), w(0x10), w(0x14), w(0x18), w(0x1C), w(0x20)};
}

// The host's CRC: reflected 0xEDB88320, register from ~initial, result complemented.
quint32 hostCrc(quint32 initial, const QByteArray &data)
{
    // Because the start value is complemented, an initial of 0xFFFFFFFF starts the register at 0,
    // while an initial of 0 starts it at all ones, which gives the common CRC-32.
    quint32 crc = ~initial;
    for (char c : data) {
        // Without the cast a byte of 0x80 or more could be sign-extended, where char is signed,
        // and would flip the upper 24 bits of the register too.
        crc ^= quint8(c);
        // Eight shifts per byte. 0 - (crc & 1) is all ones when the low bit is set and 0
        // otherwise, so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The step of 13 is odd, so 256 consecutive bytes contain each byte value once. With seed 5 the
// data starts 5, 18, 31.
QByteArray pattern(int length, int seed)
{
    QByteArray out;
    for (int i = 0; i < length; ++i)
        out.append(char((i * 13 + seed) & 0xFF));
    return out;
}

} // namespace

class TestSimFlashAlgorithm : public QObject
{
    Q_OBJECT

private slots:
    void imageLayout();
    void crcCheckValue();
    void programEraseAndCrc_data();
    void programEraseAndCrc();
    void unlockRemovesProtection();
    void neverReturningVariantDoesNotHalt();
    void faultingVariantStopsElsewhere();
    void identityVariantReportsThePart();
    void stm32PackDescribesThePart();

private:
    // One simulated part with a debugger attached and one algorithm image. The usual order is
    // load(), writeParams(), a run, then resultWord(); the image stays in RAM, so further commands
    // need only new parameters and another run.
    struct Rig
    {
        // An algorithm name with a slash is taken as a path of its own, such as
        // packs/simstm32_algo.bin; a bare name is looked up under flashalgo/.
        Rig(const QString &part, const QString &algorithm)
            : target(SimTestDebugger::loadPart(part))
            , dbg(target)
            , image(SimTestDebugger::loadFile(algorithm.contains(QLatin1Char('/'))
                                                      ? algorithm
                                                      : QStringLiteral("flashalgo/") + algorithm))
            , desc(descriptorOf(image))
        {
            // A constructor cannot return a test failure, so a rig without debug power ends the
            // whole program.
            if (!dbg.powerUp())
                qFatal("no debug power");
            // ramEnd is the first address behind the part's first RAM range; both ways of starting
            // put the stack pointer one word below it.
            const SimPartDescription::MemoryRange ram = target.part().ram.first();
            ramEnd = ram.base + ram.size;
        }

        void load()
        {
            // The core is stopped before its RAM is overwritten, and is still halted when
            // runHost() goes on to write its registers.
            dbg.halt();
            dbg.writeBytes(desc.load, image);
        }

        // The parameter block is four words: command, two arguments and the result. Tests that
        // prefill the result with 0xDEAD can tell a reported 0 from a word the algorithm never
        // wrote.
        void writeParams(quint32 command, quint32 arg1, quint32 arg2, quint32 result)
        {
            dbg.writeBytes(desc.params, word(command) + word(arg1) + word(arg2) + word(result));
        }
        quint32 resultWord() { return dbg.read32(desc.params + 12); }

        // The host's way: xPSR.T, PC = entry | 1, SP = RAM end - 4, BKPT planted at the return
        // address, run, poll, halt, restore. Returns true when the core halted at the return.
        bool runHost(int packets = 400)
        {
            // Register 16 is xPSR, and 0x01000000 is its T bit. A Cortex-M core executes Thumb
            // code only and faults if it starts with that bit clear.
            const quint32 xpsr = dbg.readRegister(16);
            dbg.writeRegister(16, xpsr | 0x01000000);
            dbg.writeRegister(15, desc.entry | 1);
            dbg.writeRegister(13, ramEnd - 4);
            // The two bytes at the return address belong to the loaded image. They are saved
            // before the breakpoint 0xBE00 replaces them and put back after the run, so the next
            // command finds the image unchanged.
            const QByteArray saved = dbg.readBytes(desc.ret & ~1u, 2);
            dbg.writeBytes(desc.ret & ~1u, thumb({0xBE00}));
            dbg.run();
            const bool halted = dbg.runUntilHalted(packets);
            // After a timeout the core is still running, so it is halted before the instruction
            // under it is restored and its PC is read.
            dbg.halt();
            dbg.writeBytes(desc.ret & ~1u, saved);
            // A BKPT leaves the PC on its own address. Comparing the PC therefore separates a
            // return from the algorithm from a halt anywhere else, for example in a fault.
            return halted && dbg.readRegister(15) == (desc.ret & ~1u);
        }

        // The probe's way (run command 0x84): entry, SP and return handed to the core.
        bool runProbe(int packets = 400)
        {
            // Nothing is planted or restored here. A refused start counts as a failed run, and
            // unlike runHost() this way does not halt the core after a timeout, so the caller sees
            // the state the algorithm left.
            if (!target.core().startAlgorithm(desc.entry, ramEnd - 4, desc.ret & ~1u))
                return false;
            const bool halted = dbg.runUntilHalted(packets);
            return halted && dbg.readRegister(15) == (desc.ret & ~1u);
        }

        bool run(bool viaProbe) { return viaProbe ? runProbe() : runHost(); }

        // Members are initialised in this order, whatever the initialiser list says: dbg needs
        // target, and desc is read from image.
        SimArmTarget target;
        SimTestDebugger dbg;
        QByteArray image;
        Descriptor desc;
        quint32 ramEnd = 0;
    };
};

void TestSimFlashAlgorithm::imageLayout()
{
    const QByteArray image = SimTestDebugger::loadFile(QStringLiteral("flashalgo/simcm4_algo.bin"));
    // 0x500 bytes before the descriptor plus 0x40 from there on. The parameter block follows
    // directly at load + 0x540, and its 16 bytes end well below the buffer at load + 0x600.
    QCOMPARE(image.size(), 0x540);
    const Descriptor d = descriptorOf(image);
    QCOMPARE(d.load, 0x20000000u);
    QCOMPARE(d.buffer, 0x20000600u);
    QCOMPARE(d.params, 0x20000540u);
    QCOMPARE(d.flashBase, 0u);
    QCOMPARE(d.pageSize, 256u);
    QCOMPARE(d.sectorSize, 0x400u);
    QVERIFY(d.valid != 0);
    // Entry and return address must lie in front of the descriptor, which starts at load + 0x500.
    QVERIFY(d.entry >= d.load && d.entry < d.load + 0x500);
    QVERIFY(d.ret >= d.load && d.ret < d.load + 0x500);
}

void TestSimFlashAlgorithm::crcCheckValue()
{
    QCOMPARE(hostCrc(0xFFFFFFFF, "abc"), 0x359A672Fu);
    QCOMPARE(hostCrc(0, "abc"), 0x352441C2u);
    Rig rig(QStringLiteral("simcm4"), QStringLiteral("simcm4_algo.bin"));
    rig.load();
    rig.dbg.writeBytes(0x20003000, QByteArray("abc"));
    // Command 4 takes the length first and the address second. The address here is in RAM, so the
    // result is checked without programming any flash.
    rig.writeParams(4, 3, 0x20003000, 0);
    QVERIFY(rig.runHost());
    QCOMPARE(rig.resultWord(), 0x359A672Fu);
}

void TestSimFlashAlgorithm::programEraseAndCrc_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<bool>("viaProbe");
    QTest::newRow("M4, host start")
            << QStringLiteral("simcm4") << QStringLiteral("simcm4_algo.bin") << false;
    QTest::newRow("M4, probe start")
            << QStringLiteral("simcm4") << QStringLiteral("simcm4_algo.bin") << true;
    QTest::newRow("M0, host start")
            << QStringLiteral("simcm0") << QStringLiteral("simcm0_algo.bin") << false;
    // Flash at 0x08000000 in sectors of 4 KiB and more.
    QTest::newRow("STM32-like, host start")
            << QStringLiteral("simstm32") << QStringLiteral("packs/simstm32_algo.bin") << false;
    QTest::newRow("STM32-like, probe start")
            << QStringLiteral("simstm32") << QStringLiteral("packs/simstm32_algo.bin") << true;
}

void TestSimFlashAlgorithm::programEraseAndCrc()
{
    QFETCH(QString, part);
    QFETCH(QString, algorithm);
    QFETCH(bool, viaProbe);
    Rig rig(part, algorithm);
    const quint32 page = rig.desc.pageSize;
    const int flashSize = int(rig.target.part().flash.size);
    const quint32 flashBase = rig.target.part().flash.base;
    // The algorithm must be built for the base of the simulated flash, since the commands below
    // derive their addresses from it.
    QCOMPARE(rig.desc.flashBase, flashBase);
    rig.load();

    // Command 0 comes first, before any command that changes the flash, and has to replace the
    // prefilled 0xDEAD with 0.
    rig.writeParams(0, 0, 0, 0xDEAD);
    QVERIFY(rig.run(viaProbe));
    QCOMPARE(rig.resultWord(), 0u);

    // Program three pages at 0x400 from the RAM buffer.
    const QByteArray data = pattern(int(3 * page), 5);
    rig.dbg.writeBytes(rig.desc.buffer, data);
    // Command 1 takes a page count and an absolute address, whereas flashContents() is indexed
    // from the flash base; hence flashBase + 0x400 here and plain 0x400 in the comparison.
    rig.writeParams(1, 3, flashBase + 0x400, 0xDEAD);
    QVERIFY(rig.run(viaProbe));
    QCOMPARE(rig.resultWord(), 0u);
    QCOMPARE(rig.target.flashContents().mid(0x400, data.size()), data);
    // The bytes in front of the first page must still be blank, so a write that starts too low is
    // caught.
    QCOMPARE(rig.target.flashContents().left(0x400), QByteArray(0x400, char(0xFF)));

    // CRC over the programmed range matches the host's value.
    rig.writeParams(4, quint32(data.size()), flashBase + 0x400, 0);
    QVERIFY(rig.run(viaProbe));
    QCOMPARE(rig.resultWord(), hostCrc(0xFFFFFFFF, data));

    // Erase the sector at offset 0x400 from the flash base: what of the data lies in that sector
    // goes, the rest stays.
    rig.writeParams(2, 3, 0x400, 0xDEAD);
    QVERIFY(rig.run(viaProbe));
    QCOMPARE(rig.resultWord(), 0u);
    // With 256-byte pages the data is 0x300 bytes long and ends at 0x700, so the erase leaves the
    // flash blank. Only data longer than 0x400 bytes reaches 0x800, and that tail is expected to
    // survive.
    QByteArray expected(flashSize, char(0xFF));
    if (data.size() > 0x400)
        expected.replace(0x800, data.size() - 0x400, data.mid(0x400));
    QCOMPARE(rig.target.flashContents(), expected);

    // Erase chip.
    rig.writeParams(3, quint32(flashSize) / rig.desc.sectorSize, rig.desc.flashBase, 0xDEAD);
    // Command 3 is given the number of sectors, the flash size divided by the sector size, and the
    // flash base.
    QVERIFY(rig.run(viaProbe));
    QCOMPARE(rig.resultWord(), 0u);
    QCOMPARE(rig.target.flashContents(), QByteArray(flashSize, char(0xFF)));
}

void TestSimFlashAlgorithm::unlockRemovesProtection()
{
    Rig rig(QStringLiteral("simcm4"), QStringLiteral("simcm4_algo.bin"));
    rig.target.flashController().setWriteProtectedRange(0x0, 0x1000);
    rig.target.flashController().setBusyReads(3);
    rig.load();
    const QByteArray data = pattern(256, 1);
    rig.dbg.writeBytes(rig.desc.buffer, data);
    rig.writeParams(1, 1, 0x0, 0);
    QVERIFY(rig.runHost());
    QCOMPARE(rig.resultWord(), 2u); // the controller's error, reported by the algorithm
    // The failed command must also have left the page blank, not just have reported an error.
    QCOMPARE(rig.target.flashContents().left(256), QByteArray(256, char(0xFF)));

    rig.writeParams(5, 0, 0, 0xDEAD);
    QVERIFY(rig.runHost());
    QCOMPARE(rig.resultWord(), 0u);
    // The buffer still holds the pattern from above, so the same program command is repeated
    // unchanged and only command 5 can account for the different outcome.
    rig.writeParams(1, 1, 0x0, 0);
    QVERIFY(rig.runHost());
    QCOMPARE(rig.resultWord(), 0u);
    QCOMPARE(rig.target.flashContents().left(256), data);
}

void TestSimFlashAlgorithm::neverReturningVariantDoesNotHalt()
{
    Rig rig(QStringLiteral("simcm4"), QStringLiteral("simcm4_algo_noreturn.bin"));
    rig.load();
    rig.writeParams(0, 0, 0, 0);
    // The budget of 50 is spent without a halt at the return address. runHost() then stops the
    // core itself, so the second attempt begins from a halted core.
    QVERIFY(!rig.runHost(50));
    QVERIFY(!rig.runProbe(50));
}

void TestSimFlashAlgorithm::faultingVariantStopsElsewhere()
{
    Rig rig(QStringLiteral("simcm4"), QStringLiteral("simcm4_algo_fault.bin"));
    rig.load();
    rig.writeParams(0, 0, 0, 0);
    QVERIFY(!rig.runProbe(20));
    // Without a vector catch the fault ends in lockup, which runProbe() reports just like a
    // timeout; the core's state tells the two apart.
    QVERIFY(rig.target.core().isLockedUp());

    // With the HardFault vector catch the core halts, but not at the return address.
    rig.dbg.halt();
    rig.dbg.write32(SimCortexMCore::kDemcr, SimCortexMCore::kVcHardErr | 1);
    QVERIFY(!rig.runHost(20));
    QVERIFY(rig.target.core().isHalted());
    // runHost() halts the core itself at its end, so it is this flag that shows the vector catch
    // at work.
    QVERIFY(rig.dbg.read32(SimCortexMCore::kDfsr) & SimCortexMCore::kDfsrVcatch);
}

void TestSimFlashAlgorithm::identityVariantReportsThePart()
{
    Rig rig(QStringLiteral("simcm4"), QStringLiteral("simcm4_algo_identity.bin"));
    rig.load();
    rig.writeParams(0, 0, 0, 0);
    QVERIFY(rig.runHost());
    // This variant answers command 0 with an identity word, where the plain image reports 0.
    QCOMPARE(rig.resultWord(), 0x53434D34u);
}

// The engine programs the part from its MCU pack: the pack must give the part's own windows,
// sectors and identity, and name an algorithm built for them.
void TestSimFlashAlgorithm::stm32PackDescribesThePart()
{
    const SimPartDescription part = SimTestDebugger::loadPart(QStringLiteral("simstm32"));
    const QJsonObject pack
            = QJsonDocument::fromJson(SimTestDebugger::loadFile("packs/STM32SIM64.json")).object();
    // The pack keeps its numbers as hexadecimal strings. A missing or malformed one becomes 0 and
    // then fails the comparison with the part's nonzero value.
    const auto hexOf = [](const QJsonValue &v) { return v.toString().toUInt(nullptr, 16); };
    QCOMPARE(pack.value("Name").toString(), part.name);
    QCOMPARE(pack.value("Vendor").toString(), QStringLiteral("ST"));
    QCOMPARE(hexOf(pack.value("Base Addr")), part.flash.base);
    QCOMPARE(hexOf(pack.value("Flash Size")), part.flash.size);
    QCOMPARE(hexOf(pack.value("RAM Addr").toArray().first()), part.ram.first().base);
    QCOMPARE(hexOf(pack.value("RAM Size").toArray().first()), part.ram.first().size);

    QStringList sectors;
    // The pack writes a run as the size in hex and, for more than one sector, the count in
    // decimal: four sectors of 0x4000 become "4000[4]", a single one of 0x10000 becomes "10000".
    for (const SimPartDescription::SectorRun &run : part.flashSectors)
        sectors << (run.count == 1 ? QString::number(run.size, 16)
                                   : QStringLiteral("%1[%2]").arg(run.size, 0, 16).arg(run.count));
    QCOMPARE(pack.value("Sectors").toVariant().toStringList(), sectors);

    // The identity: DBGMCU_IDCODE's device id, and the flash size register in KiB.
    const QJsonObject identity = pack.value("MCU ID").toObject();
    const quint32 idAddress = hexOf(identity.value("address"));
    quint32 idcode = 0, flashSizeWord = 0;
    for (const SimPartDescription::Register &r : part.registers) {
        if (r.address == idAddress)
            idcode = r.value;
        // The register is the upper half of this word, hence the shift by 16 below: an upper half
        // of 0x0040 means 64 KiB, or 65536 bytes.
        if (r.address == 0x1FFF7A20)
            flashSizeWord = r.value;
    }
    QCOMPARE(idAddress, 0xE0042000u);
    QCOMPARE(idcode & hexOf(identity.value("mask")), hexOf(pack.value("MCU_ID").toArray().first()));
    QCOMPARE((flashSizeWord >> 16) * 1024, part.flash.size);

    const QByteArray image
            = SimTestDebugger::loadFile("packs/" + pack.value("Flash algorithm").toString());
    const Descriptor d = descriptorOf(image);
    QCOMPARE(d.flashBase, part.flash.base);
    QCOMPARE(d.pageSize, part.flashPageSize);
    QCOMPARE(d.sectorSize, part.flashSectors.first().size);
    QVERIFY(d.load >= part.ram.first().base);
    // A whole page has to fit between the buffer and the end of RAM; ending exactly at the RAM end
    // is allowed.
    QVERIFY(d.buffer + d.pageSize <= part.ram.first().base + part.ram.first().size);
}

QTEST_GUILESS_MAIN(TestSimFlashAlgorithm)
#include "tst_simflashalgorithm.moc"

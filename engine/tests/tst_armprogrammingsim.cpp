// ARM programming through the RAM flash algorithm on the simulated STM32-like part: a firmware
// image built by the cross toolchain written, verified and read back; mass erase, sector erase,
// blank check and unlock; progress as the operations report it.

#include "armsimtarget.h"
#include "lastproblem.h"
#include "logcapture.h"
#include "memorybuffer.h"
#include "statustable.h"
#include "testbytes.h"

#include <QSignalSpy>
#include <QtTest>
#include <utility>

using namespace ArmSimTarget;

namespace {

constexpr int kConnectHalted = 1;
// The verify type as verifyChip() takes it; blankCheck() passes the same two values, narrowed to
// uint8_t, to checkChipBlank().
constexpr int kVerifyCrc = 0;
constexpr int kVerifyReadback = 1;
const QString kFirmware
        = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/simstm32_firmware.hex");
// The same image as the cross toolchain's objcopy writes it in binary.
const QString kFirmwareBinary
        = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/simstm32_firmware.bin");
// The first sectors of the part's flash are 4 KiB each.
constexpr quint32 kSector = 0x1000;
// The part's algorithm, and the same with a second RAM buffer, with the bytes each buffer holds.
const QString kOneBuffer = QStringLiteral("simstm32_algo.bin");
const QString kTwoBuffers = QStringLiteral("simstm32_algo_double.bin");
// The failed-run test works out its expected message, address and flash contents from these two
// sizes, so they must agree with the buffers of the algorithm files above.
constexpr int kOneBufferChunk = 73 * 256;
constexpr int kTwoBufferChunk = 36 * 256;

// Takes the first argument of each recorded signal as an int, in the order emitted. Without a
// signal the list is empty, and last() must not be called on it.
QList<int> percentages(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toInt();
    return values;
}

} // namespace

// Every data row runs between init() and cleanup(), so it starts from a new simulated part and may
// leave it programmed or protected. A test connects first, acts through m_target, and then looks
// at the flash through the bench.
class TestArmProgrammingSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firmwareWrittenVerifiedAndReadBack_data();
    void firmwareWrittenVerifiedAndReadBack();
    void writePadsTheCallersImageToWholePages();
    void programmedFlashHoldsExactlyTheImage_data();
    void programmedFlashHoldsExactlyTheImage();
    void runFailingMidStreamFailsTheWrite_data();
    void runFailingMidStreamFailsTheWrite();
    void verifyReportsAChangedImage_data();
    void verifyReportsAChangedImage();
    void blankCheck_data();
    void blankCheck();
    void massEraseAfterUnlockErasesAProtectedPart();
    void sectorEraseEndsAtTheImagesEnd_data();
    void sectorEraseEndsAtTheImagesEnd();
    void readOfAMapWithoutSections();

private:
    // Hides QObject::connect() inside this class, so signal connections here have to name
    // QObject:: in full.
    void connect(bool onProbe = true, const QJsonObject &pack = partPack())
    {
        m_target = m_packs->target(pack, &m_bench->link());
        // Replaces what the pack says about acceleration, and is set before the connect so that
        // the whole session runs with it.
        m_target->description()->firmwareAcceleration = onProbe;
        QCOMPARE(m_target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    }
    // Asks the bench and not m_target, so a write or erase is checked without relying on the
    // engine's own readChip(). The defaults cover the whole flash.
    QByteArray flash(quint32 offset = 0, int length = kFlashSize)
    {
        return m_bench->busBytes(kFlash + offset, length);
    }
    // The image object is gone on return; a test that needs it after the write, for the padding or
    // a later verify, calls writeChip() itself.
    void writeImage(const QByteArray &bytes, quint32 address = kFlash)
    {
        MemoryManager image = Packs::image(bytes, address);
        QCOMPARE(m_target->writeChip(&image, 0), 0);
    }

    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<coresightsim::SimArmBench> m_bench;
    // Holds a pointer to the bench's link, so it is declared last: members are destroyed in
    // reverse order, and the target has to go before the bench.
    std::unique_ptr<TargetProgrammingArm> m_target;
};

void TestArmProgrammingSim::init()
{
    m_packs = std::make_unique<Packs>();
    m_bench = std::make_unique<coresightsim::SimArmBench>();
    QVERIFY(m_bench->start(coresightsim::loadPart(QStringLiteral("simstm32")), "127.0.0.10"));
}

void TestArmProgrammingSim::cleanup()
{
    // Same order as the members' destruction: the target first, as it still points at the bench's
    // link.
    m_target.reset();
    m_bench.reset();
    m_packs.reset();
}

void TestArmProgrammingSim::firmwareWrittenVerifiedAndReadBack_data()
{
    QTest::addColumn<bool>("onProbe");
    QTest::newRow("started by the probe") << true;
    QTest::newRow("started by the host") << false;
}

void TestArmProgrammingSim::firmwareWrittenVerifiedAndReadBack()
{
    QFETCH(bool, onProbe);
    connect(onProbe);
    MemoryManager image(QSharedPointer<MemoryDescriptor>::create());
    QVERIFY(image.loadSourceFile(kFirmware));
    // A copy taken before the write, so the padding that writeChip() adds to the image does not
    // show up in the comparisons below.
    const QByteArray code = image.getBuffer(CODE)->getData();
    // Code at the start of the flash and a calibration block at 0xC000, erased flash between.
    QCOMPARE(image.getBuffer(CODE)->getStartAddress(), kFlash);
    QVERIFY(code.size() > 0xC000);

    QSignalSpy progress(m_target.get(), &TargetAccess::signalProgress);
    QCOMPARE(m_target->writeChip(&image, 0), 0);
    const QList<int> steps = percentages(progress);
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last(), 100);
    // Equal neighbours pass: a percentage may be reported twice but must not fall.
    QVERIFY(std::is_sorted(steps.begin(), steps.end()));
    const QByteArray binary = readFile(kFirmwareBinary);
    QCOMPARE(code, binary);
    QCOMPARE(flash(0, int(binary.size())), binary);
    // The 256 bytes after the image must still read as erased, the rest of its last page included.
    QCOMPARE(flash(quint32(code.size()), 0x100), QByteArray(0x100, char(0xFF)));

    bool equal = false;
    QCOMPARE(m_target->verifyChip(&image, &equal, kVerifyCrc), 0);
    QVERIFY(equal);
    // Cleared again so that the read-back verify has to set it and cannot pass on the CRC verify's
    // answer.
    equal = false;
    QCOMPARE(m_target->verifyChip(&image, &equal, kVerifyReadback), 0);
    QVERIFY(equal);

    MemoryManager readBack(QSharedPointer<MemoryDescriptor>::create());
    // Drops the write's reports, so that the 100 checked at the end comes from the read.
    progress.clear();
    QCOMPARE(m_target->readChip(&readBack), 0);
    QCOMPARE(readBack.getBuffer(CODE)->getStartAddress(), kFlash);
    // The read covers the whole flash of the part, not just the length that was written.
    QCOMPARE(readBack.getBuffer(CODE)->getData().size(), qsizetype(kFlashSize));
    QCOMPARE(readBack.getBuffer(CODE)->getData().left(code.size()), code);
    QCOMPARE(percentages(progress).last(), 100);
}

void TestArmProgrammingSim::writePadsTheCallersImageToWholePages()
{
    connect();
    MemoryManager image = Packs::image(pattern(1000));
    QCOMPARE(m_target->writeChip(&image, 0), 0);
    // 1000 bytes end inside the fourth 256-byte page, so 24 bytes of 0xFF fill it up to 1024. The
    // padding is made in the caller's own image, which is why writeChip() is called directly here.
    QCOMPARE(image.getBuffer(CODE)->getData(), pattern(1000) + QByteArray(24, char(0xFF)));
    QCOMPARE(flash(0, 1024), image.getBuffer(CODE)->getData());
}

void TestArmProgrammingSim::programmedFlashHoldsExactlyTheImage_data()
{
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<bool>("onProbe");
    QTest::addColumn<int>("size");
    // Offset of one two-buffer chunk to be left blank, or -1 for none.
    QTest::addColumn<int>("blankFrom");
    // One buffer holds 73 pages (18688 bytes); each of two buffers 36 (9216 bytes).
    QTest::newRow("one buffer") << kOneBuffer << true << 20000 << -1;
    // 28648 bytes are three full chunks of 9216 (27648) and 1000 more, so the fourth chunk is
    // partial and does not end on a page.
    QTest::newRow("two buffers, started by the probe") << kTwoBuffers << true << 28648 << -1;
    QTest::newRow("two buffers, started by the host") << kTwoBuffers << false << 28648 << -1;
    // Four chunks, the second of them (bytes 9216 to 18431) all 0xFF; the data after it must still
    // land at its own address.
    QTest::newRow("two buffers, a blank chunk between")
            << kTwoBuffers << true << 4 * kTwoBufferChunk << kTwoBufferChunk;
    QTest::newRow("two buffers, less than one buffer's worth")
            << kTwoBuffers << true << kTwoBufferChunk - 100 << -1;
}

void TestArmProgrammingSim::programmedFlashHoldsExactlyTheImage()
{
    QFETCH(QString, algorithm);
    QFETCH(bool, onProbe);
    QFETCH(int, size);
    QFETCH(int, blankFrom);
    connect(onProbe, variant(kPart, {{QStringLiteral("Flash algorithm"), algorithm}}));
    QByteArray bytes = pattern(size);
    // Replaces as many bytes as it inserts, so the image keeps its size.
    if (blankFrom >= 0)
        bytes.replace(blankFrom, kTwoBufferChunk, QByteArray(kTwoBufferChunk, char(0xFF)));
    QSignalSpy progress(m_target.get(), &TargetAccess::signalProgress);
    writeImage(bytes);
    // Also reads the 4096 bytes after the image, which shows a chunk written too far or padding
    // other than 0xFF.
    QCOMPARE(flash(0, size + 0x1000), bytes + QByteArray(0x1000, char(0xFF)));
    const QList<int> steps = percentages(progress);
    QVERIFY(std::is_sorted(steps.begin(), steps.end()));
    QCOMPARE(steps.last(), 100);
}

void TestArmProgrammingSim::runFailingMidStreamFailsTheWrite_data()
{
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<bool>("onProbe");
    QTest::addColumn<int>("chunk");
    QTest::newRow("one buffer, started by the probe") << kOneBuffer << true << kOneBufferChunk;
    QTest::newRow("one buffer, started by the host") << kOneBuffer << false << kOneBufferChunk;
    QTest::newRow("two buffers") << kTwoBuffers << true << kTwoBufferChunk;
}

// Once the first chunk is programmed the algorithm's entry becomes a BKPT: the second run stops
// there instead of at its return address.
void TestArmProgrammingSim::runFailingMidStreamFailsTheWrite()
{
    QFETCH(QString, algorithm);
    QFETCH(bool, onProbe);
    QFETCH(int, chunk);
    connect(onProbe, variant(kPart, {{QStringLiteral("Flash algorithm"), algorithm}}));
    bool patched = false;
    // Relies on the first progress report coming after the first chunk is programmed and before
    // the second run starts.
    QObject::connect(m_target.get(), &TargetAccess::signalProgress, this, [this, &patched] {
        // exchange() returns the old value, so the first report goes on to patch the entry and
        // later ones return here.
        if (std::exchange(patched, true))
            return;
        m_bench->arm->withTarget([](SimArmTarget &t) {
            return t.bus().write(kRam, 2, 0xBE00, SimBusMaster::Debugger);
        });
    });
    LogCapture log;
    // Three chunks put the failing run in the middle, with one more still to come that must not
    // turn the result into a success.
    MemoryManager image = Packs::image(pattern(3 * chunk));
    QCOMPARE(m_target->writeChip(&image, 0), int(Status::Failed));
    // The message names the second chunk: with one buffer 18688 bytes at 0x08004900, with two 9216
    // bytes at 0x08002400.
    const QString failed = QStringLiteral("Programming %1 bytes at 0x%2 failed: 1")
                                   .arg(chunk)
                                   .arg(kFlash + quint32(chunk), 8, 16, QLatin1Char('0'));
    QVERIFY2(log.texts().contains(failed), qPrintable(log.texts().join(QLatin1Char('\n'))));
    QCOMPARE(flash(0, chunk), pattern(chunk));
    QCOMPARE(flash(quint32(chunk), chunk), QByteArray(chunk, char(0xFF)));
}

void TestArmProgrammingSim::verifyReportsAChangedImage_data()
{
    QTest::addColumn<int>("verifyType");
    QTest::newRow("CRC") << kVerifyCrc;
    QTest::newRow("read-back") << kVerifyReadback;
}

void TestArmProgrammingSim::verifyReportsAChangedImage()
{
    QFETCH(int, verifyType);
    connect();
    writeImage(pattern(2048));
    QByteArray changed = pattern(2048);
    // One flipped bit at offset 300, which is 0x12c and gives the address 0x0800012c looked for
    // below.
    changed[300] = char(changed.at(300) ^ 0x10);
    MemoryManager image = Packs::image(changed);
    bool equal = true;
    LogCapture log;
    // A difference is no failure of the call: the status stays 0 and only the flag tells.
    QCOMPARE(m_target->verifyChip(&image, &equal, verifyType), 0);
    QVERIFY(!equal);
    if (verifyType == kVerifyReadback)
        QVERIFY2(log.texts().contains(QStringLiteral("Verify failed at address 0x0800012c")),
                 qPrintable(log.texts().join(QLatin1Char('\n'))));
}

void TestArmProgrammingSim::blankCheck_data()
{
    // Shares the verify types, so a row added there runs here as well.
    verifyReportsAChangedImage_data();
}

void TestArmProgrammingSim::blankCheck()
{
    QFETCH(int, verifyType);
    connect();
    // The expected answers go true, false, true from this false start, so each check has to change
    // the flag and a stale value is noticed.
    bool blank = false;
    QCOMPARE(m_target->checkChipBlank(&blank, uint8_t(verifyType)), 0);
    QVERIFY(blank);
    // Written in the middle of the flash, where a check of only its beginning would miss it.
    writeImage(pattern(256), kFlash + 0x8000);
    QCOMPARE(m_target->checkChipBlank(&blank, uint8_t(verifyType)), 0);
    QVERIFY(!blank);
    QCOMPARE(m_target->eraseChipMass(), 0);
    QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    QCOMPARE(m_target->checkChipBlank(&blank, uint8_t(verifyType)), 0);
    QVERIFY(blank);
}

void TestArmProgrammingSim::massEraseAfterUnlockErasesAProtectedPart()
{
    connect();
    writeImage(pattern(4096));
    // Protected only after the write, which needs the flash open.
    m_bench->arm->withTarget([](SimArmTarget &t) {
        t.flashController().setWriteProtectedRange(kFlash, kFlash + kFlashSize);
        return 0;
    });
    // The algorithm's erase fails on the protected flash, and says so in its result word.
    QCOMPARE(m_target->eraseChipMass(), int(Status::Failed));
    QCOMPARE(LastProblem::text(),
             QStringLiteral("the flash algorithm reported error 2 erasing the chip"));
    // The refused erase must leave the contents as they were.
    QCOMPARE(flash(0, 4096), pattern(4096));

    QCOMPARE(m_target->unlockTarget(), 0);
    // The parameters keep the last command given to the algorithm, which tells the unlock from the
    // erase that follows.
    QCOMPARE(m_target->parameters().command, uint32_t(RamAlgorithmParameters::Unlock));
    QCOMPARE(m_target->eraseChipMass(), 0);
    QCOMPARE(m_target->parameters().command, uint32_t(RamAlgorithmParameters::EraseChip));
    QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
}

void TestArmProgrammingSim::sectorEraseEndsAtTheImagesEnd_data()
{
    QTest::addColumn<int>("imageLength");
    QTest::addColumn<int>("erasedLength");
    QTest::newRow("ends on a sector boundary") << int(kSector) << int(kSector);
    // 4097 bytes reach one byte into the second sector, so both sectors go: 8192 bytes.
    QTest::newRow("ends inside the second sector") << int(kSector + 1) << int(2 * kSector);
    QTest::newRow("empty image") << 0 << 0;
}

void TestArmProgrammingSim::sectorEraseEndsAtTheImagesEnd()
{
    QFETCH(int, imageLength);
    QFETCH(int, erasedLength);
    connect();
    // Three sectors, so even the longest row leaves one whose bytes must survive. The multiplier
    // and offset differ from those of the image below, which is never written and matters for its
    // extent.
    const QByteArray written = pattern(3 * int(kSector), 7, 1);
    writeImage(written);
    MemoryManager image = Packs::image(pattern(imageLength));
    QCOMPARE(m_target->eraseChipBySector(&image), 0);
    QCOMPARE(flash(0, erasedLength), QByteArray(erasedLength, char(0xFF)));
    QCOMPARE(flash(quint32(erasedLength), written.size() - erasedLength),
             written.mid(erasedLength));
}

void TestArmProgrammingSim::readOfAMapWithoutSections()
{
    connect();
    // Made without a MemoryDescriptor, so there is nothing to read into; the read must say so and
    // not succeed with no data.
    MemoryManager noMap;
    QCOMPARE(m_target->readChip(&noMap), int(Status::ReadFailed));
}

QTEST_GUILESS_MAIN(TestArmProgrammingSim)
#include "tst_armprogrammingsim.moc"

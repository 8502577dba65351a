// The host side of the RAM flash algorithm: the image read from the MCU pack's directory, its
// checks before anything could run on a target, its place in target RAM, the program chunks of a
// CODE image, the erase-chip arguments and the CRC the algorithm's CRC command must match. The
// images are the simulated STM32-like part's committed algorithm with bytes changed.
#include "target/flashalgo/armprogramminginfo.h"
#include "target/flashalgo/flashalgorithm.h"
#include "mcuinfo.h"
#include "statustable.h"
#include "testpacks.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

const QString kPacksSource = QStringLiteral(BRISKTAP_SIM_ARM_PACKS_DIR);
const QString kMcuName = QStringLiteral("STM32SIM64");
const QString kAlgorithmFile = QStringLiteral("simstm32_algo.bin");

// The part's RAM, as its pack gives it.
constexpr uint32_t kRamAddress = 0x20000000;
// With the base above, RAM ends at 0x20005000, and the 110 bytes of stack the algorithm keeps by
// default begin at 0x20004F92. The buffer capacities expected below are worked out from that
// limit.
constexpr uint32_t kRamSize = 0x5000;

// qFatal ends the whole run: QVERIFY returns without a value, so it cannot stand in a function
// that returns one, and a test going on with an empty image would fail for the wrong reason.
QByteArray readSource(const QString &name)
{
    QFile file(kPacksSource + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

// The rows below rely on the shape of this image: the descriptor starts at file offset 0x500 and
// ends at 0x540, so in RAM the image takes 0x20000000 to 0x2000053F. An algorithm of another
// length moves these numbers, and the rows then have to be worked out again.
QByteArray committedImage()
{
    return readSource(kAlgorithmFile);
}

// The committed image with one descriptor word replaced.
QByteArray withWord(int fileOffset, uint32_t value)
{
    QByteArray image = committedImage();
    // The offset counts from the start of the file, not of the descriptor, and is not checked:
    // four bytes are written there, so it may be at most the image size less 4. The words used
    // below are 0x500 load address, 0x504 buffer, 0x508 entry point, 0x510 parameter block, 0x514
    // return address, 0x518 page size, 0x51C sector size, 0x520 valid mark and 0x524 second
    // buffer.
    qToLittleEndian(value, image.data() + fileOffset);
    return image;
}

FlashAlgorithm validated(uint32_t ramSize = kRamSize)
{
    FlashAlgorithm algorithm;
    algorithm.setImage(committedImage());
    if (algorithm.validate(kRamAddress, ramSize) != Status::Success)
        qFatal("the committed algorithm is refused: %s", qPrintable(algorithm.problem()));
    return algorithm;
}

using Chunk = FlashAlgorithm::Chunk;

Chunk chunk(int offset, uint32_t address, uint32_t length, uint32_t pages, bool blank, int progress)
{
    return Chunk{offset, address, length, pages, blank, progress};
}

} // namespace

// Has to stand at global scope, so outside the unnamed namespace, and before the first addColumn
// or QFETCH that carries a list of chunks through Qt's meta-type system.
Q_DECLARE_METATYPE(FlashAlgorithm::Chunk)

class TestFlashAlgorithm : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Needs the directory that init() makes, so a _data function, which Qt Test runs before
    // init(), cannot use it.
    QString packs() const { return m_dir->filePath(QStringLiteral("packs")); }

    // The part's pack, enciphered from its committed source, with the algorithm image beside it;
    // `supported`: the pack is used, rather than refused where it is loaded.
    void installPack(const QByteArray &json, const QByteArray &image, bool supported = true)
    {
        QVERIFY(TestPacks::writePack(
                packs() + QStringLiteral("/st/") + kMcuName + QStringLiteral(".json"), json));
        QVERIFY(TestPacks::writeRaw(packs() + QStringLiteral("/st/") + kAlgorithmFile, image));
        // The object goes out of scope on return, but what it loaded stays behind for
        // ArmProgrammingInfo::fromMcuInfo(), which takes no argument. A test therefore installs
        // its pack before it asks for the information.
        McuInfo info(packs());
        // The expected warning has to be announced before the load that writes it. An announced
        // message that does not come fails the test, so this also checks that the refusal is
        // reported.
        if (!supported)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("cannot be used")));
        info.loadMcuInfo(kMcuName);
        QCOMPARE(info.isMcuSupported(), supported);
    }

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void init()
    {
        // init() runs before each data row, not just once per test function, so a row starts with
        // an empty directory. Assigning the new one destroys the last, which removes its files.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void crcIsTheAlgorithmsReflectedCrc_data()
    {
        QTest::addColumn<uint32_t>("initial");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint32_t>("crc");
        // Every caller passes 0xFFFFFFFF: the register starts at 0.
        QTest::newRow("abc") << 0xFFFFFFFFu << QByteArray("abc") << 0x359A672Fu;
        // With initial 0 it is the standard CRC-32 (as zlib and Python's binascii give it).
        QTest::newRow("abc, standard") << 0u << QByteArray("abc") << 0x352441C2u;
        QTest::newRow("check string, standard") << 0u << QByteArray("123456789") << 0xCBF43926u;
        // The register starts as the complement of the initial value and is complemented again at
        // the end, so with no bytes in between the value comes back unchanged. For the same reason
        // a CRC can be continued: the result over one part serves as the initial value for the
        // next.
        QTest::newRow("empty data give the initial value")
                << 0xFFFFFFFFu << QByteArray() << 0xFFFFFFFFu;
        QTest::newRow("empty data, other initial") << 0x12345678u << QByteArray() << 0x12345678u;
    }
    void crcIsTheAlgorithmsReflectedCrc()
    {
        QFETCH(uint32_t, initial);
        QFETCH(QByteArray, data);
        QFETCH(uint32_t, crc);
        QCOMPARE(FlashAlgorithm::calculateCrc32(initial, data), crc);
    }

    void packGivesTheProgrammingInformation()
    {
        installPack(readSource(kMcuName + QStringLiteral(".json")), committedImage());
        const ArmProgrammingInfo info = ArmProgrammingInfo::fromMcuInfo();
        QCOMPARE(info.vendor, QStringLiteral("ST"));
        QCOMPARE(info.name, kMcuName);
        QCOMPARE(info.flashBase, 0x08000000u);
        QCOMPARE(info.flashSize, 0x10000u);
        // The ends are exclusive and compared as 64-bit numbers: 0x08000000 + 0x10000 here and
        // 0x20000000 + 0x5000 for RAM. In 32 bits a region reaching the top of the address space
        // would end at 0.
        QCOMPARE(info.flashEnd(), 0x08010000ull);
        QCOMPARE(info.ramAddress, kRamAddress);
        QCOMPARE(info.ramSize, kRamSize);
        QCOMPARE(info.ramEnd(), 0x20005000ull);
        QCOMPARE(info.mcuIds, QList<uint32_t>{0x413});
        QCOMPARE(info.sectors, (QStringList{"1000[4]", "4000", "8000"}));
        QCOMPARE(info.unlockMode, 1);
        // The file name is appended with no separator, so the package path has to end in one.
        QCOMPARE(info.algorithmPath, McuInfo::getPackagePath() + kAlgorithmFile);

        // The algorithm named by the pack loads from the pack's directory and fits the part.
        FlashAlgorithm algorithm;
        QCOMPARE(algorithm.load(info.algorithmPath), int(Status::Success));
        QCOMPARE(algorithm.image(), committedImage());
        QCOMPARE(algorithm.validate(info.ramAddress, info.ramSize), int(Status::Success));
        QCOMPARE(algorithm.descriptor().flashBase, info.flashBase);
    }

    void numbersOfTheInformation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("prerequisite");
        QTest::addColumn<QList<uint32_t>>("mcuIds");
        const QList<uint32_t> ids{0x413};
        // The digits are read in base 8: "10" gives 1 * 8 + 0 = 8, while "9" is no octal digit, so
        // the next row expects 0. The identities stay those of the committed pack, as a row
        // changes one key.
        QTest::newRow("Prerequisite is octal") << "Prerequisite" << QJsonValue("10") << 8 << ids;
        QTest::newRow("Prerequisite not octal") << "Prerequisite" << QJsonValue("9") << 0 << ids;
        QTest::newRow("MCU_ID list in order, 0x allowed")
                << "MCU_ID" << QJsonValue(QJsonArray{"0x419", "413"}) << 0
                << QList<uint32_t>{0x419, 0x413};
        // Read as 0 it would stand for an identity no part has.
        QTest::newRow("unreadable MCU_ID left out")
                << "MCU_ID" << QJsonValue(QJsonArray{"41G", "413"}) << 0 << ids;
    }
    void numbersOfTheInformation()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(int, prerequisite);
        QFETCH(QList<uint32_t>, mcuIds);
        QJsonObject json = QJsonDocument::fromJson(readSource(kMcuName + ".json")).object();
        json.insert(key, value);
        installPack(QJsonDocument(json).toJson(), committedImage());
        const ArmProgrammingInfo info = ArmProgrammingInfo::fromMcuInfo();
        QCOMPARE(info.prerequisite, prerequisite);
        QCOMPARE(info.mcuIds, mcuIds);
    }

    void missingOrUnsafeAlgorithmFileIs69_data()
    {
        QTest::addColumn<QJsonValue>("flashAlgorithm");
        QTest::addColumn<bool>("createDirectory");
        QTest::newRow("key absent") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("file missing") << QJsonValue("other_algo.bin") << false;
        QTest::newRow("names a directory") << QJsonValue("algodir") << true;
        QTest::newRow("leaves the pack directory") << QJsonValue("../simstm32_algo.bin") << false;
        QTest::newRow("absolute path") << QJsonValue("/etc/passwd") << false;
    }
    void missingOrUnsafeAlgorithmFileIs69()
    {
        QFETCH(QJsonValue, flashAlgorithm);
        QFETCH(bool, createDirectory);
        QJsonObject json = QJsonDocument::fromJson(readSource(kMcuName + ".json")).object();
        json.remove(QStringLiteral("Flash algorithm"));
        if (!flashAlgorithm.isUndefined())
            json.insert(QStringLiteral("Flash algorithm"), flashAlgorithm);
        // A copy one level up, which a path leaving the directory would reach.
        QVERIFY(TestPacks::writeRaw(packs() + QLatin1Char('/') + kAlgorithmFile, committedImage()));
        if (createDirectory)
            QVERIFY(QDir().mkpath(packs() + QStringLiteral("/st/algodir")));
        // A pack that names an algorithm it cannot have is refused where it is loaded
        // (tst_mcuinfo); the loader refuses the file it names all the same.
        installPack(QJsonDocument(json).toJson(), committedImage(), flashAlgorithm.isUndefined());
        const QString named = flashAlgorithm.toString();
        // A name that isPlainFileName accepts gets its path built here, so that load() itself
        // meets the missing file or the directory. Otherwise the path is whatever fromMcuInfo()
        // gives after the load above, and load() has to refuse that as well.
        const QString path = McuInfo::isPlainFileName(named)
                ? packs() + QStringLiteral("/st/") + named
                : ArmProgrammingInfo::fromMcuInfo().algorithmPath;

        FlashAlgorithm algorithm;
        QCOMPARE(algorithm.load(path), int(Status::FlashAlgorithmFailed));
        // A refused load leaves nothing half read: no image, a descriptor whose valid word is 0,
        // and a later validate() that fails too instead of passing on old data.
        QVERIFY(algorithm.image().isEmpty());
        QCOMPARE(algorithm.descriptor().valid, 0u);
        QCOMPARE(algorithm.validate(kRamAddress, kRamSize), int(Status::FlashAlgorithmFailed));
        QVERIFY(!algorithm.isValidated());
    }

    // An algorithm file larger than an algorithm can be is refused with its size and the
    // algorithm's bound, and nothing of it is loaded, however large it is: the pack is used (a
    // part that needs no algorithm is made), and the part that needs it is refused where it is
    // made. The files are sparse.
    void algorithmPastItsBoundIs69_data()
    {
        QTest::addColumn<qint64>("size");
        // 16 << 20 is 16777216, so this file is 16777217 bytes long. The next one, a byte past
        // 268435456, has to be refused with the same smaller bound in the message and must not get
        // the pack itself refused.
        QTest::newRow("a byte past an algorithm's bound") << (qint64(16) << 20) + 1;
        QTest::newRow("a byte past the bound of a pack's other files") << (qint64(256) << 20) + 1;
    }
    void algorithmPastItsBoundIs69()
    {
        QFETCH(qint64, size);
        const QString path = packs() + QStringLiteral("/st/") + kAlgorithmFile;
        QVERIFY(TestPacks::writePack(
                packs() + QStringLiteral("/st/") + kMcuName + QStringLiteral(".json"),
                readSource(kMcuName + QStringLiteral(".json"))));
        QVERIFY(TestPacks::writeRaw(path, committedImage()));
        // Growing the file keeps the committed algorithm at its start, so the size is the one
        // thing wrong with it.
        QVERIFY(QFile::resize(path, size));
        const QString tooLarge = QStringLiteral("%1 is %2 bytes long, larger than the %3 bytes a "
                                                "file of its kind may hold")
                                         .arg(path)
                                         .arg(size)
                                         .arg(qint64(16) << 20);
        McuInfo info(packs());
        info.loadMcuInfo(kMcuName);
        QVERIFY(info.isMcuSupported());
        QCOMPARE(McuInfo::getLoadProblem(), QString());

        FlashAlgorithm algorithm;
        // Announced before load() and with the exact text: the warning, problem() and
        // unusableInPack() are all held to the one sentence built above.
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Flash algorithm refused: " + tooLarge));
        QCOMPARE(algorithm.load(path), int(Status::FlashAlgorithmFailed));
        QCOMPARE(algorithm.problem(), tooLarge);
        QVERIFY(algorithm.image().isEmpty());
        QCOMPARE(algorithm.unusableInPack(path),
                 QStringLiteral("its \"Flash algorithm\" file %1 is unusable: %2")
                         .arg(path, tooLarge));
    }

    void brokenImagesAreRefusedBeforeUse_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<uint32_t>("ramSize");
        // A part of the expected problem() text; empty stands for an image that must be accepted.
        // Comparing the text shows that the intended check refused the image and not another one.
        QTest::addColumn<QString>("problem");
        const QByteArray image = committedImage();
        QTest::newRow("our algorithm") << image << kRamSize << QString();
        QTest::newRow("one byte short of a descriptor")
                << image.left(0x53F) << kRamSize << "holds no descriptor";
        QTest::newRow("empty file") << QByteArray() << kRamSize << "holds no descriptor";
        QTest::newRow("valid word 0") << withWord(0x520, 0) << kRamSize << "not marked valid";
        QTest::newRow("page size 0") << withWord(0x518, 0) << kRamSize << "page size of 0";
        QTest::newRow("load address below RAM")
                << withWord(0x500, 0x1FFFFF00) << kRamSize << "does not fit";
        // The end, 0xFFFFFE00 + 0x540, is 0x340 in 32 bits, which lies below the end of RAM. A
        // check on the wrapped sum would accept it.
        QTest::newRow("load address at the top of the address space")
                << withWord(0x500, 0xFFFFFE00) << kRamSize << "does not fit";
        // 0x580 is 1408 bytes; less 110 for the stack 1298 are left, and the image needs 1344. In
        // the next row the stack alone takes all 110 bytes, which has a problem text of its own.
        QTest::newRow("RAM too small for image and stack") << image << 0x580u << "does not fit";
        QTest::newRow("RAM no larger than the stack") << image << 110u << "no room";
        QTest::newRow("entry before the image")
                << withWord(0x508, 0x1FFFFFF0) << kRamSize << "entry point";
        QTest::newRow("entry past the image")
                << withWord(0x508, 0x20000540) << kRamSize << "entry point";
        QTest::newRow("return address in flash")
                << withWord(0x514, 0x08000000) << kRamSize << "return address";
        QTest::newRow("return address just past the image")
                << withWord(0x514, 0x20000540) << kRamSize << "return address";
        // The block is 16 bytes long, so at 0x20000530 it covers exactly the last bytes of the
        // image.
        QTest::newRow("parameter block inside the image")
                << withWord(0x510, 0x20000530) << kRamSize << "parameter block";
        QTest::newRow("parameter block in the stack")
                << withWord(0x510, 0x20004FF0) << kRamSize << "parameter block";
        // 0xFFFFFFF8 + 16 is 8 in 32 bits, so a wrapped end would lie below the end of RAM.
        QTest::newRow("parameter block wraps the address space")
                << withWord(0x510, 0xFFFFFFF8) << kRamSize << "parameter block";
        QTest::newRow("buffer outside RAM")
                << withWord(0x504, 0x08000000) << kRamSize << "RAM buffer";
        QTest::newRow("buffer inside the image")
                << withWord(0x504, 0x20000100) << kRamSize << "overlaps";
        // The parameter block takes 0x20000540 to 0x2000054F, so data written to a buffer at
        // 0x20000544 would overwrite its later words.
        QTest::newRow("buffer over the parameter block")
                << withWord(0x504, 0x20000544) << kRamSize << "overlaps";
        // From 0x20004F00 to the stack at 0x20004F92 there are 146 bytes, less than a page of 256.
        // In the next row the buffer has its usual 18834 bytes, but a page is 32768.
        QTest::newRow("buffer holds less than a page")
                << withWord(0x504, 0x20004F00) << kRamSize << "holds no page";
        QTest::newRow("page larger than the free RAM")
                << withWord(0x518, 0x8000) << kRamSize << "holds no page";
    }
    void brokenImagesAreRefusedBeforeUse()
    {
        QFETCH(QByteArray, image);
        QFETCH(uint32_t, ramSize);
        QFETCH(QString, problem);
        FlashAlgorithm algorithm;
        algorithm.setImage(image);
        const int expected = problem.isEmpty() ? Status::Success : Status::FlashAlgorithmFailed;
        QCOMPARE(algorithm.validate(kRamAddress, ramSize), expected);
        QCOMPARE(algorithm.isValidated(), problem.isEmpty());
        if (problem.isEmpty())
            QVERIFY(algorithm.problem().isEmpty());
        else
            QVERIFY2(algorithm.problem().contains(problem), qPrintable(algorithm.problem()));
    }

    void placementInTargetRam()
    {
        const FlashAlgorithm algorithm = validated();
        QCOMPARE(algorithm.loadAddress(), 0x20000000u);
        // The descriptor holds even addresses; the entry runs in Thumb state.
        QCOMPARE(algorithm.descriptor().entryPoint, 0x20000000u);
        QCOMPARE(algorithm.entryPoint(), 0x20000001u);
        QCOMPARE(algorithm.returnAddress(), 0x20000004u);
        QCOMPARE(algorithm.descriptor().parameterBlockAddress, 0x20000540u);
        // The last whole word of RAM, 0x20005000 - 4. The stack grows down from there into the
        // bytes that the buffer capacity leaves out.
        QCOMPARE(algorithm.stackPointer(), 0x20004FFCu);
        // From the buffer at 0x20000600 up to 110 bytes below the end of RAM, in whole 256-byte
        // pages: 0x4A00 - 110 = 18834 bytes hold 73 pages.
        QCOMPARE(algorithm.descriptor().bufferAddress, 0x20000600u);
        QCOMPARE(algorithm.bufferCapacity(), 73u * 256);
        // Another family keeps more stack: 200 bytes leave 18744 bytes, still 73 pages; 2000
        // bytes leave 16944, 66 pages.
        FlashAlgorithm bigStack(2000);
        bigStack.setImage(committedImage());
        QCOMPARE(bigStack.validate(kRamAddress, kRamSize), int(Status::Success));
        QCOMPARE(bigStack.bufferCapacity(), 66u * 256);
    }

    void secondRamBuffer_data()
    {
        QTest::addColumn<uint32_t>("first");
        QTest::addColumn<uint32_t>("second");
        QTest::addColumn<uint32_t>("capacity");
        QTest::addColumn<uint32_t>("doubled");
        // RAM up to 0x20004F92 below the stack. Each buffer holds what the smaller one holds.
        QTest::newRow("none") << 0x20000600u << 0u << 73u * 256 << 0u;
        // The first buffer has 0x2400 bytes, 36 pages, before the second starts; the second has
        // 0x2592 bytes before the stack, 37 whole pages. The smaller number counts for both. The
        // single-buffer capacity stays 73 pages, as it takes no account of the second buffer.
        QTest::newRow("above the first") << 0x20000600u << 0x20002A00u << 73u * 256 << 36u * 256;
        QTest::newRow("below the first") << 0x20002A00u << 0x20000600u << 37u * 256 << 36u * 256;
        QTest::newRow("less than a page above") << 0x20000600u << 0x20004F00u << 73u * 256 << 0u;
        QTest::newRow("over the image") << 0x20002A00u << 0x20000400u << 37u * 256 << 0u;
        QTest::newRow("over the parameter block")
                << 0x20002A00u << 0x20000544u << 37u * 256 << 0u;
        QTest::newRow("in the stack") << 0x20000600u << 0x20004FA0u << 73u * 256 << 0u;
        QTest::newRow("outside RAM") << 0x20000600u << 0x30000000u << 73u * 256 << 0u;
    }

    // A second buffer that is no free RAM beside the first leaves the algorithm usable with one.
    void secondRamBuffer()
    {
        QFETCH(uint32_t, first);
        QFETCH(uint32_t, second);
        QFETCH(uint32_t, capacity);
        QFETCH(uint32_t, doubled);
        QByteArray image = withWord(0x504, first);
        qToLittleEndian(second, image.data() + 0x524);
        FlashAlgorithm algorithm;
        algorithm.setImage(image);
        QCOMPARE(algorithm.validate(kRamAddress, kRamSize), int(Status::Success));
        QCOMPARE(algorithm.bufferCapacity(), capacity);
        QCOMPARE(algorithm.doubleBufferCapacity(), doubled);
        // A second buffer that cannot be used reads as address 0 together with capacity 0,
        // whatever the descriptor holds.
        QCOMPARE(algorithm.secondBufferAddress(), doubled ? second : 0u);
        // Three full buffers and one page more: for 36 pages that is 3 * 9216 + 256 = 27904 bytes,
        // which planChunks has to cut into four chunks when it is given the doubled capacity as
        // its chunk size.
        const QByteArray code(int(3 * doubled + 256), '\x5A');
        if (doubled)
            QCOMPARE(algorithm.planChunks(code, 0x08000000, QByteArray(), doubled).size(), 4);
    }

    void codeIsPaddedToWholePages_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("padded");
        QTest::newRow("1000 bytes, 256-byte pages") << 1000 << 1024;
        QTest::newRow("whole pages stay") << 512 << 512;
        QTest::newRow("one byte") << 1 << 256;
        QTest::newRow("empty") << 0 << 0;
    }
    void codeIsPaddedToWholePages()
    {
        QFETCH(int, size);
        QFETCH(int, padded);
        QByteArray code(size, char(0x5A));
        // The array is changed in place: the code stays as it was at the front, and the added
        // bytes are 0xFF, the byte the chunk plans below take as empty.
        FlashAlgorithm::padToPages(code, 256);
        QCOMPARE(code.size(), padded);
        QCOMPARE(code.left(size), QByteArray(size, char(0x5A)));
        QCOMPARE(code.mid(size), QByteArray(padded - size, char(0xFF)));
    }

    void chunkPlans_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QList<Chunk>>("plan");
        constexpr uint32_t base = 0x08000000;
        constexpr uint32_t full = 73 * 256; // the buffer's capacity
        const QByteArray data(int(full), char(0x11));
        const QByteArray blank(int(full), char(0xFF));

        QTest::newRow("one page") << QByteArray(256, char(0x11))
                                  << QList<Chunk>{chunk(0, base, 256, 1, false, 100)};
        QTest::newRow("smaller than the buffer: one chunk of the code's size")
                << QByteArray(1024, char(0x11))
                << QList<Chunk>{chunk(0, base, 1024, 4, false, 100)};
        QTest::newRow("exactly the buffer")
                << data << QList<Chunk>{chunk(0, base, full, 73, false, 100)};
        // A blank chunk in the middle is skipped but still counts for progress.
        const QByteArray three = data + blank + QByteArray(512, char(0x22));
        // The code is 2 * 18688 + 512 = 37888 bytes. Progress is the share done after the chunk,
        // rounded down: 18688 bytes are 49.3 percent, 37376 are 98.6, and the last chunk ends at
        // 100.
        QTest::newRow("full, blank, remainder")
                << three
                << QList<Chunk>{chunk(0, base, full, 73, false, 49),
                                chunk(int(full), base + full, full, 73, true, 98),
                                chunk(int(2 * full), base + 2 * full, 512, 2, false, 100)};
        // The last chunk is shorter than the run of empty bytes the plan is given, so blankness
        // has to be judged over the chunk's own length.
        QTest::newRow("blank remainder")
                << data + QByteArray(256, char(0xFF))
                << QList<Chunk>{chunk(0, base, full, 73, false, 98),
                                chunk(int(full), base + full, 256, 1, true, 100)};
        QTest::newRow("0x00 bytes are not the empty pattern")
                << QByteArray(256, '\0') << QList<Chunk>{chunk(0, base, 256, 1, false, 100)};
        QTest::newRow("empty code") << QByteArray() << QList<Chunk>{};
    }
    void chunkPlans()
    {
        QFETCH(QByteArray, code);
        QFETCH(QList<Chunk>, plan);
        const FlashAlgorithm algorithm = validated();
        const QByteArray emptyRun(int(algorithm.bufferCapacity()), char(0xFF));
        const QList<Chunk> chunks = algorithm.planChunks(code, 0x08000000, emptyRun);
        // A mismatch returns from the test here, so plan.at(i) below stays within range.
        QCOMPARE(chunks.size(), plan.size());
        for (int i = 0; i < chunks.size(); ++i) {
            const Chunk &c = chunks.at(i);
            const Chunk &p = plan.at(i);
            QVERIFY2(c == p,
                     qPrintable(QStringLiteral("chunk %1: offset %2 address %3 length %4 pages "
                                               "%5 blank %6 progress %7")
                                        .arg(i)
                                        .arg(c.offset)
                                        .arg(c.address, 0, 16)
                                        .arg(c.length)
                                        .arg(c.pages)
                                        .arg(c.blank)
                                        .arg(c.progress)));
        }
    }

    void noPlanWithoutAValidatedAlgorithmOrWholePages()
    {
        // Only setImage is called. The code is exactly one page, so the missing validate() is the
        // one reason for the empty plan.
        FlashAlgorithm unchecked;
        unchecked.setImage(committedImage());
        QVERIFY(unchecked.planChunks(QByteArray(256, 'x'), 0, QByteArray(256, char(0xFF)))
                        .isEmpty());
        // planChunks does not pad: 1000 bytes are no multiple of 256, so the caller has to run
        // padToPages first.
        QVERIFY(validated()
                        .planChunks(QByteArray(1000, 'x'), 0, QByteArray(1024, char(0xFF)))
                        .isEmpty());
    }

    void eraseChipArguments_data()
    {
        QTest::addColumn<uint32_t>("sectorSize");
        QTest::addColumn<int>("status");
        QTest::addColumn<uint32_t>("argument1");
        QTest::addColumn<uint32_t>("argument2");
        // The previous command's arguments, which a command that sets none leaves.
        const uint32_t before1 = 7, before2 = 0x20000600;
        // 0x10000 bytes of flash in sectors of 0x1000 give 16 for argument1; argument2 is the
        // flash base.
        QTest::newRow("sectors of the descriptor's size from its flash base")
                << 0x1000u << 0 << 16u << 0x08000000u;
        QTest::newRow("0xFFFFFFFF: no arguments") << 0xFFFFFFFFu << 0 << before1 << before2;
        // The flash size is divided by the sector size, so 0 has to be refused, and the arguments
        // stay as they were.
        QTest::newRow("sector size 0") << 0u << 69 << before1 << before2;
    }
    void eraseChipArguments()
    {
        QFETCH(uint32_t, sectorSize);
        QFETCH(int, status);
        QFETCH(uint32_t, argument1);
        QFETCH(uint32_t, argument2);
        FlashAlgorithm algorithm;
        algorithm.setImage(withWord(0x51C, sectorSize));
        // Starts as the block of an earlier Program command, so that a field eraseChipParameters
        // leaves alone can be told from one it sets.
        RamAlgorithmParameters parameters{RamAlgorithmParameters::Program, 7, 0x20000600, 0};
        QCOMPARE(algorithm.eraseChipParameters(0x10000, parameters), status);
        QCOMPARE(parameters.argument1, argument1);
        QCOMPARE(parameters.argument2, argument2);
        if (status == 0)
            QCOMPARE(parameters.command, uint32_t(RamAlgorithmParameters::EraseChip));
    }

    void parameterBlockBytes()
    {
        const RamAlgorithmParameters crc{RamAlgorithmParameters::Crc, 3, 0x20003000, 0};
        // Four little-endian words in the order command, argument1, argument2, result: Crc is 4,
        // and 0x20003000 becomes 00 30 00 20.
        QCOMPARE(crc.toBytes(), QByteArray::fromHex("04000000 03000000 00300020 00000000"));
        RamAlgorithmParameters back;
        QVERIFY(RamAlgorithmParameters::fromBytes(
                QByteArray::fromHex("04000000 03000000 00300020 2f679a35"), back));
        QCOMPARE(back.result, 0x359A672Fu);
        QCOMPARE(back.argument2, 0x20003000u);
        // A block is 16 bytes; 15 are refused, and the output keeps the values of the last good
        // read.
        QVERIFY(!RamAlgorithmParameters::fromBytes(QByteArray(15, '\0'), back));
        QCOMPARE(back.result, 0x359A672Fu);
    }
};

QTEST_GUILESS_MAIN(TestFlashAlgorithm)
#include "tst_flashalgorithm.moc"

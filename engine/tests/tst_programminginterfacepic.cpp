// The pieces every PIC programming algorithm shares: write blocks, row alignment, the row merge,
// the section compare of verify, the configuration blank test and the word conversions, on a
// recording algorithm over a byte-array part.

#include "logging.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/common/programminginterfacepic.h"
#include "statustable.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A part as a flat byte array (program memory from address 0), read through readRange, erased
// by rows and written through writeCode; every erase and write is recorded.
class ArrayPart : public ProgrammingInterfacePic
{
public:
    using ProgrammingInterfacePic::ProgrammingInterfacePic;

    // Indexed by address times wordWidth(), so at width 2 the word at 0x300 sits at byte 0x600,
    // and at width 1 an address is a byte offset.
    QByteArray memory;
    // Cuts the result of readRange to imitate a read that breaks off; set it after the full-length
    // checks, since it stays in force for later reads.
    int readLimit = -1; // bytes a read delivers at most (-1: all)
    QList<uint32_t> erasedRows;
    QList<QPair<uint32_t, QByteArray>> writes;

    void setPadBlocks(bool pad) { m_padBlocks = pad; }

    // The address counts in units of wordWidth() but the length is in bytes. QByteArray::mid clips
    // at the end of memory, so a memory shorter than the request also gives a short read without
    // any error.
    QByteArray readRange(uint32_t address, uint32_t length) override
    {
        QByteArray bytes = memory.mid(int(address * wordWidth()), int(length));
        return readLimit < 0 ? bytes : bytes.left(readLimit);
    }
    // Takes the address as given, without aligning it, so the recorded value shows whether the
    // caller passed a row start.
    int eraseRow(uint32_t address) override
    {
        erasedRows << address;
        // Half as many words as the row has bytes, so the replacement is as long as the erased row
        // and later bytes keep their offsets. The erased word of address 0 is used throughout,
        // which fits parts whose even and odd words erase alike.
        memory.replace(int(address * wordWidth()), int(m_eraseRowSize),
                       wordsToBytes(QList<uint16_t>(int(m_eraseRowSize / 2), emptyWordAt(0))));
        return 0;
    }
    // Overwrites bytes instead of only clearing bits as flash would, so a skipped erase does not
    // show in memory; the tests have to look at erasedRows for that.
    int writeCode(MemoryBuffer *buffer) override
    {
        writes << qMakePair(buffer->getStartAddress(), buffer->getData());
        memory.replace(int(buffer->getStartAddress() * wordWidth()), buffer->getData().size(),
                       buffer->getData());
        return 0;
    }

    // The remaining overrides do nothing and report success or no data. They record nothing
    // either, so a call that ends up in one leaves no trace in memory, erasedRows or writes.
    void configureProtocol() override { }
    QByteArray readWords(uint32_t) override { return {}; }
    int bulkErase() override { return 0; }
    int eraseSection(uint32_t) override { return 0; }
    int enterProgrammingMode(uint8_t) override { return 0; }
    int exitProgrammingMode() override { return 0; }
    void setProtocol(TargetProtocol *) override { }
    int setAddress(uint32_t) override { return 0; }
    int eraseChip() override { return 0; }
    int writeConfig(MemoryBuffer *) override { return 0; }
    int readEeprom(MemoryBuffer *) override { return 0; }
    QByteArray readBytes(uint32_t, uint32_t) override { return {}; }
    int writeEeprom(const QByteArray &) override { return 0; }
    int writeBuffer(MemoryBuffer *, bool) override { return 0; }
    int writeUserId(MemoryBuffer *) override { return 0; }
    bool blankCheckEeprom(uint32_t) override { return true; }
    bool blankCheckSection(MemorySection *) override { return true; }
    int resetTarget(uint8_t) override { return 0; }
    int writeWords(MemoryBuffer *) override { return 0; }
    bool verifyEeprom(MemoryBuffer *) override { return true; }
};

// Consecutive values make a lost, repeated or reordered word visible: words(70) runs from 0x0100
// to 0x0145.
QList<uint16_t> words(int count, uint16_t first = 0x0100)
{
    QList<uint16_t> list;
    for (int i = 0; i < count; ++i)
        list << uint16_t(first + i);
    return list;
}

} // namespace

// Each test builds its own device record and part, so no memory content or recorded write passes
// from one to the next. The record is declared before the part, which is given its raw pointer,
// and is therefore destroyed after it.
class TestProgrammingInterfacePic : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A part of the given width and erased word, write buffer 64 bytes, erase row 64 bytes.
    std::unique_ptr<PicDeviceInfo> device(const char *width, const char *emptyWord)
    {
        // The numbers are strings in mixed bases: the configuration address 300 is used as 0x300
        // by the configuration test, while the sizes of 64 are decimal and give blocks of 32
        // two-byte words.
        const QJsonObject pack{{"Architecture", "PIC"},
                               {"Name", "TESTPIC"},
                               {"Number of Bytes on Address", width},
                               {"Flash Start Address", "0"},
                               {"Flash Size", "400"},
                               {"Flash Memory Mask", emptyWord},
                               {"Config. Words Address", "300"},
                               {"Config. Words Size (Bytes)", "4"},
                               {"Configuration Word Default Mask", QJsonArray{"3FFF", "3FFF"}},
                               {"Configuration Word Unused Mask", QJsonArray{"3000", "0"}},
                               {"Write Buffer Size", "64"},
                               {"Erase Row Size", "64"}};
        if (!TestPacks::loadInformation(m_dir.path(), pack))
            return nullptr;
        // The constructor gets only the name, so the pack has to be loaded first and its Name must
        // match this string.
        return std::make_unique<PicDeviceInfo>(QStringLiteral("TESTPIC"));
    }

private slots:
    // Qt Test runs this once before the first test, so the pass phrase is set before device()
    // loads a pack.
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    void writeBlocks()
    {
        const auto record = device("2", "3FFF3FFF");
        ArrayPart part(record.get());
        QList<uint16_t> list = words(70);
        // The block is taken off the front of the list passed in: 64 bytes are 32 words, which
        // leaves 70 - 32 = 38 for the next call.
        QCOMPARE(part.nextWriteBlock(list), words(32));
        QCOMPARE(list.size(), 38);

        QList<uint16_t> shortList = words(10);
        // A short rest is filled with the erased word up to the full buffer, 10 + 22 = 32 words,
        // so the padding leaves those flash cells as an erase does.
        QCOMPARE(part.nextWriteBlock(shortList), words(10) + QList<uint16_t>(22, 0x3FFF));
        part.setPadBlocks(false);
        // Filled again because the previous call consumed the words.
        shortList = words(10);
        QCOMPARE(part.nextWriteBlock(shortList), words(10));
    }

    void alignmentAndConversions()
    {
        const auto record = device("2", "3FFF3FFF");
        ArrayPart part(record.get());
        // 64 bytes at two bytes per address make a row of 0x20 addresses, so 0x123 drops to 0x120.
        // Using 0x40, the row size in bytes, would give 0x100.
        QCOMPARE(part.alignToEraseRow(0x123), 0x120u);
        QCOMPARE(part.alignToWriteBuffer(0x45), 0x40u);
        QVERIFY(part.isWriteBufferStart(0x40));
        QVERIFY(!part.isWriteBufferStart(0x41));
        // Words are read low byte first and masked with the erased word: ff ff becomes 0x3FFF,
        // while 0x1234 fits in 14 bits and stays as it is.
        QCOMPARE(part.bytesToWords(QByteArray::fromHex("ffff3412")),
                 (QList<uint16_t>{0x3FFF, 0x1234}));
        // An odd trailing byte still yields a word, but as 0 and not as 0x0056.
        QCOMPARE(part.bytesToWords(QByteArray::fromHex("341256")), (QList<uint16_t>{0x1234, 0}));
        QCOMPARE(ArrayPart::wordsToBytes({0x1234, 0x3FFF}), QByteArray::fromHex("3412ff3f"));
        QVERIFY(part.isWordListEmpty({0x3FFF, 0x3FFF}));
        // A single cleared bit is enough to make the list count as not empty.
        QVERIFY(!part.isWordListEmpty({0x3FFF, 0x3FFE}));
    }

    // The erased word also tells which bits exist. Each row flips bits in one word of the part and
    // says whether verify may still call the section equal; odd and even words are both covered
    // because their masks can differ.
    void verifyComparesEveryImplementedBit_data()
    {
        QTest::addColumn<QByteArray>("emptyWord");
        QTest::addColumn<int>("word");
        QTest::addColumn<quint16>("flip");
        QTest::addColumn<bool>("equal");
        QTest::newRow("14-bit, odd word")
                << QByteArray("3FFF3FFF") << 1 << quint16(0x0008) << false;
        QTest::newRow("14-bit, even word") << QByteArray("3FFF") << 2 << quint16(0x2000) << false;
        // 0x4000 is bit 14, outside the mask 0x3FFF, so the difference must be ignored.
        QTest::newRow("14-bit, unimplemented bit")
                << QByteArray("3FFF3FFF") << 1 << quint16(0x4000) << true;
        QTest::newRow("16-bit, odd word")
                << QByteArray("FFFFFFFF") << 3 << quint16(0x8000) << false;
        // The mask 00FFFFFF gives odd words only their low byte, 0x00FF. Bit 8 lies in the byte
        // that is not implemented, so the flip does not count; the next row flips bit 0, which
        // does.
        QTest::newRow("24-bit, high byte of an odd word")
                << QByteArray("00FFFFFF") << 1 << quint16(0x0100) << true;
        QTest::newRow("24-bit, low byte of an odd word")
                << QByteArray("00FFFFFF") << 1 << quint16(0x0001) << false;
    }
    void verifyComparesEveryImplementedBit()
    {
        QFETCH(QByteArray, emptyWord);
        QFETCH(int, word);
        QFETCH(quint16, flip);
        QFETCH(bool, equal);
        const auto record = device("2", emptyWord.constData());
        ArrayPart part(record.get());
        const QByteArray image = ArrayPart::wordsToBytes({0x0012, 0x0034, 0x0056, 0x0078});
        part.memory = image;
        // Words lie low byte first, so the low half of the flip goes to byte 2 * word and the high
        // half to the byte after it. For word 2 and 0x2000 that changes byte 5 by 0x20.
        part.memory[2 * word] = char(part.memory.at(2 * word) ^ (flip & 0xFF));
        part.memory[2 * word + 1] = char(part.memory.at(2 * word + 1) ^ (flip >> 8));
        MemoryBuffer buffer(image, 0);
        QCOMPARE(part.verifySection(&buffer), equal);
        // Only 6 of the 8 bytes arrive now. In the rows that were equal before, the bytes that do
        // arrive still match, so the failure can only come from the missing ones.
        part.readLimit = 6;
        QVERIFY(!part.verifySection(&buffer));
    }

    void configBlankIgnoresUnusedBits()
    {
        const auto record = device("2", "3FFF3FFF");
        ArrayPart part(record.get());
        MemorySection config = *record->getMemoryDescriptor()->getSector(CONFIG);
        // The first word reads 0x0FFF and lacks just the bits 0x3000, which its unused mask
        // excuses. The zeros in front fill the memory up to the configuration words at byte 0x600.
        part.memory = QByteArray(0x300 * 2, '\0')
                + QByteArray::fromHex("ff0fff3f"); // bits 4 and 5 of byte 1 are unused
        QVERIFY(part.isConfigBlank(&config));
        // The low byte of the second word becomes 0xFE. That word's unused mask is 0, so one
        // cleared bit already makes the configuration not blank.
        part.memory[0x300 * 2 + 2] = char(0xFE);
        QVERIFY(!part.isConfigBlank(&config));
        // Restored so that the short read, 3 of 4 bytes, is the only reason left for the last
        // check to fail.
        part.memory[0x300 * 2 + 2] = char(0xFF);
        part.readLimit = 3;
        QVERIFY(!part.isConfigBlank(&config));
    }

    void rowMerge()
    {
        // At width 1 an address is a byte offset, so rows start at multiples of 0x40 and the
        // addresses below index memory directly.
        const auto record = device("1", "FFFFFFFF");
        ArrayPart part(record.get());
        part.memory = QByteArray(0x400, char(0xFF));
        // An erased row is written without an erase.
        QCOMPARE(part.writeIntoRow(QByteArray::fromHex("1122"), 0x44), 0);
        QCOMPARE(part.erasedRows, QList<uint32_t>());
        QCOMPARE(part.writes.size(), 1);
        // The write starts at the row, 0x40, and not at the data address 0x44, since the data is
        // merged into the row before writing.
        QCOMPARE(part.writes.at(0).first, 0x40u);
        QCOMPARE(part.memory.mid(0x40, 8), QByteArray::fromHex("ffffffff1122ffff"));
        // Data that runs past the row end: both rows are read, erased, merged and written; the
        // first row keeps its other bytes.
        part.writes.clear();
        // 0x7E + 4 passes the row end at 0x80: a1 a2 belong to row 0x40, a3 a4 to row 0x80.
        QCOMPARE(part.writeIntoRow(QByteArray::fromHex("a1a2a3a4"), 0x7E), 0);
        // Only row 0x40 holds data from the first call and needs the erase. Row 0x80 is still all
        // FF and is written without one.
        QCOMPARE(part.erasedRows, QList<uint32_t>{0x40});
        QCOMPARE(part.writes.size(), 2);
        QCOMPARE(part.writes.at(1).first, 0x80u);
        // These bytes come from the first call; they survive the erase only because the row was
        // read and merged beforehand.
        QCOMPARE(part.memory.mid(0x44, 2), QByteArray::fromHex("1122"));
        QCOMPARE(part.memory.mid(0x7E, 4), QByteArray::fromHex("a1a2a3a4"));
    }

    void shortReadOfASection()
    {
        const auto record = device("2", "3FFF3FFF");
        ArrayPart part(record.get());
        part.memory = QByteArray::fromHex("01020304");
        // 0xEE is a marker that does not occur in the part, so it shows which buffer bytes the
        // read left alone.
        MemoryBuffer buffer(QByteArray(8, char(0xEE)), 0);
        QCOMPARE(part.readSection(&buffer), int(Status::ReadFailed));
        // The bytes that did arrive are stored even though the read reports a failure, so a caller
        // has to go by the status and not by the content.
        QCOMPARE(buffer.getData(), QByteArray::fromHex("01020304eeeeeeee"));
        part.memory = QByteArray::fromHex("0102030405060708");
        QCOMPARE(part.readSection(&buffer), 0);
        QCOMPARE(buffer.getData(), part.memory);
    }
};

QTEST_GUILESS_MAIN(TestProgrammingInterfacePic)
#include "tst_programminginterfacepic.moc"

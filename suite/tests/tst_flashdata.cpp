// The memory view's table model: cell and ASCII texts, headers, the byte search and the address
// questions, on images made in the test.

#include "flashdata.h"
#include "memorybuffer.h"
#include "memorymanager.h"
#include "suitetestharness.h"

#include <QSignalSpy>

#include <memory>
#include <stdexcept>

namespace {
// The start address is not zero by default, so a test can tell an offset in the buffer from an
// address.
std::unique_ptr<MemoryManager> imageOf(const QByteArray &bytes, uint32_t start = 0x100)
{
    auto image = std::make_unique<MemoryManager>();
    image->setObjectName(QStringLiteral("image"));
    image->setBuffer(CODE, new MemoryBuffer(bytes, start));
    return image;
}

// The ASCII text is the last entry. A cell past the end of the image gives an empty string.
QStringList rowTexts(const FlashData &model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.index(row, column).data().toString();
    return texts;
}
} // namespace

// Each test makes its own image and model. The image is declared first, so it is destroyed after
// the model that points to it.
class TestFlashData : public QObject
{
    Q_OBJECT

private slots:
    // A row stands for 16 bytes, which makes 4, 8 or 16 cells and the ASCII column. Cells show
    // little-endian numbers: the bytes 78 56 34 12 read "12345678" as one cell of four bytes, and
    // "5678", "1234" as two of two. The ASCII text keeps the order in memory: 'x', 'V', '4' and a
    // dot for the control byte 0x12.
    void cellTexts_data()
    {
        QTest::addColumn<uint>("cellSize");
        QTest::addColumn<QStringList>("firstRow");
        const QString ascii = QStringLiteral("xV4.");
        QTest::newRow("four bytes") << 4u << QStringList({"12345678", "", "", "", ascii});
        QTest::newRow("two bytes")
                << 2u << QStringList({"5678", "1234", "", "", "", "", "", "", ascii});
        QStringList one({"78", "56", "34", "12"});
        for (int i = 4; i < 16; ++i)
            one << QString();
        QTest::newRow("one byte") << 1u << (one << ascii);
    }

    void cellTexts()
    {
        QFETCH(uint, cellSize);
        auto image = imageOf(QByteArray::fromHex("78563412"));
        FlashData model(image.get(), QFont(), cellSize);
        QCOMPARE(model.objectName(), QStringLiteral("image"));
        QCOMPARE(model.rowCount(), 1);
        QTEST(rowTexts(model, 0), "firstRow");
        // 132 is Qt::AlignCenter, 0x80 for the vertical centre plus 0x04 for the horizontal one.
        QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), 132);
    }

    // 100 bytes are six rows of 16 and a rest of 4, so there are seven rows. The last has one full
    // cell of eight hex digits, three empty cells and four ASCII characters, with no padding in
    // the ASCII text.
    void shortLastRow()
    {
        auto image = imageOf(SuiteTestHarness::pattern(100));
        FlashData model(image.get(), QFont(), 4);
        QCOMPARE(model.rowCount(), 7);
        const QStringList last = rowTexts(model, 6);
        QCOMPARE(last.at(0).size(), 8);
        QCOMPARE(last.mid(1, 3), QStringList({"", "", ""}));
        QCOMPARE(last.at(4).size(), 4);
    }

    // A printable byte becomes the character with the same Latin-1 code, and the others become one
    // dot each, so the text is as long as the row's bytes. The lengths are given explicitly
    // because one of the inputs starts with a zero byte.
    void asciiColumn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << QByteArray("\x41", 1) << QStringLiteral("A");
        QTest::newRow("controls") << QByteArray("\x00\x0A\x7F", 3) << QStringLiteral("...");
        QTest::newRow("Latin-1") << QByteArray("\xE9", 1) << QString(QChar(0xE9));
        // Erased flash is a Latin-1 letter too; the soft hyphen is a format character.
        QTest::newRow("erased") << QByteArray("\xFF\xFF", 2) << QString(2, QChar(0xFF));
        QTest::newRow("Latin-1 controls") << QByteArray("\x80\x9F\xAD", 3) << QStringLiteral("...");
    }

    void asciiColumn()
    {
        QFETCH(QByteArray, bytes);
        auto image = imageOf(bytes);
        FlashData model(image.get(), QFont(), 1);
        // With one-byte cells the columns 0 to 15 are bytes and column 16 is the ASCII text.
        QTEST(model.index(0, 16).data().toString(), "text");
    }

    // A column header is the offset within the row, a row header the address of the row's first
    // byte. The 48 bytes of the image make three rows, so from 0x100 they are 0x100, 0x110 and
    // 0x120.
    void headers_data()
    {
        QTest::addColumn<uint>("cellSize");
        QTest::addColumn<uint>("start");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("two-byte cells at 0x100")
                << 2u << 0x100u
                << QStringList({"0x0", "0x2", "0x4", "0x6", "0x8", "0xA", "0xC", "0xE", "Ascii"})
                << QStringList({"0x100", "0x110", "0x120"});
        QTest::newRow("four-byte cells at 0")
                << 4u << 0u << QStringList({"0x0", "0x4", "0x8", "0xC", "Ascii"})
                << QStringList({"0x0", "0x10", "0x20"});
    }

    void headers()
    {
        QFETCH(uint, cellSize);
        QFETCH(uint, start);
        auto image = imageOf(QByteArray(48, 'x'), start);
        FlashData model(image.get(), QFont(), cellSize);
        QStringList columns, rows;
        for (int i = 0; i < model.columnCount(); ++i)
            columns << model.headerData(i, Qt::Horizontal).toString();
        for (int i = 0; i < model.rowCount(); ++i)
            rows << model.headerData(i, Qt::Vertical).toString();
        QTEST(columns, "columns");
        QTEST(rows, "rows");
        // The first section past the last column has no header, not even an empty text.
        QVERIFY(!model.headerData(model.columnCount(), Qt::Horizontal).isValid());
    }

    // The bytes 12 34 are searched as typed but match 34 12 in memory. In 00 34 12 00 00 34 12
    // that is at offsets 1 and 5: a search from 0 finds 1, from 2 finds 5, and from 6 it starts
    // over at the front and finds 1.
    void search_data()
    {
        QTest::addColumn<QByteArray>("memory");
        QTest::addColumn<int>("searchFrom");
        QTest::addColumn<int>("found"); // offset, -1 for none
        const QByteArray twice = QByteArray::fromHex("00341200003412");
        QTest::newRow("typed order finds little-endian bytes") << twice << 0 << 1;
        QTest::newRow("after a match, the next one") << twice << 2 << 5;
        QTest::newRow("none after it, the first before it") << twice << 6 << 1;
        // The only match covers offsets 2 and 3. From 3 on it is already cut, and the second pass
        // takes only matches that end before the position, so nothing is found.
        QTest::newRow("a match over the position is not found before it")
                << QByteArray::fromHex("000034120000") << 3 << -1;
        QTest::newRow("no match") << QByteArray::fromHex("00000000") << 0 << -1;
        QTest::newRow("empty image") << QByteArray() << 0 << -1;
    }

    void search()
    {
        QFETCH(QByteArray, memory);
        QFETCH(int, searchFrom);
        QFETCH(int, found);
        auto image = imageOf(memory);
        FlashData model(image.get(), QFont(), 1);
        // The position moves to just after the given cell, so with one-byte cells index n - 1
        // gives position n. A new model starts at 0 and needs no call, which also spares the empty
        // image an index it does not have.
        if (searchFrom > 0)
            model.setSearchPositionAfter(model.index(0, searchFrom - 1));
        QCOMPARE(model.searchPosition(), searchFrom);
        const std::optional<uint32_t> match = model.find(QByteArray::fromHex("1234"));
        QCOMPARE(match.has_value(), found >= 0);
        // find() answers with an address, the start 0x100 plus the offset.
        if (match)
            QCOMPARE(*match, uint32_t(0x100 + found));
    }

    void cellSizeChangeResetsOnlyWhenItChanges()
    {
        auto image = imageOf(QByteArray(32, 'x'));
        FlashData model(image.get(), QFont(), 4);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Row 1, column 0 with four-byte cells covers the offsets 16 to 19, so the next search
        // starts at 20.
        model.setSearchPositionAfter(model.index(1, 0));
        QCOMPARE(model.searchPosition(), 20);
        // Setting the size it already has returns false, sends no reset and keeps the search
        // position; a view would otherwise lose its selection for nothing.
        QVERIFY(!model.setCellSize(4));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.searchPosition(), 20);
        QVERIFY(model.setCellSize(1));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.searchPosition(), 0);
        QCOMPARE(model.columnCount(), 17);
    }

    // The 0x40 bytes from 0x100 end at 0x13F. Address 0x105 is offset 5, so row 0 and column 5 / 4
    // = 1; 0x13F is offset 63, so row 3 and column 15 / 4 = 3. The end address 0x140 is already
    // outside.
    void addressesOutsideTheBufferAreRefused_data()
    {
        QTest::addColumn<uint>("address");
        QTest::addColumn<int>("row"); // -1: refused
        QTest::addColumn<int>("column");
        QTest::newRow("start") << 0x100u << 0 << 0;
        QTest::newRow("start + 5") << 0x105u << 0 << 1;
        QTest::newRow("last byte") << 0x13Fu << 3 << 3;
        QTest::newRow("end") << 0x140u << -1 << -1;
        QTest::newRow("below") << 0xFFu << -1 << -1;
    }

    void addressesOutsideTheBufferAreRefused()
    {
        QFETCH(uint, address);
        QFETCH(int, row);
        auto image = imageOf(QByteArray(0x40, 'x'));
        FlashData model(image.get(), QFont(), 4);
        // Both questions have to throw for such an address, because no row or column number could
        // stand for it.
        if (row < 0) {
            QVERIFY_THROWS_EXCEPTION(std::out_of_range, model.rowOfAddress(address));
            QVERIFY_THROWS_EXCEPTION(std::out_of_range, model.columnOfAddress(address));
            return;
        }
        QCOMPARE(model.rowOfAddress(address), row);
        QTEST(model.columnOfAddress(address), "column");
    }

    // The image may replace its buffer (a new file, a read): the model shows the new one.
    void aReplacedBufferIsNeverReadFreed()
    {
        auto image = imageOf(QByteArray::fromHex("78563412"));
        FlashData model(image.get(), QFont(), 4);
        // The new buffer differs in content, start address and length, so each check below would
        // show a value kept from the old one. Its first four bytes, 0D 0C 0B 0A, read 0A0B0C0D as
        // one cell.
        image->setBuffer(CODE, new MemoryBuffer(QByteArray::fromHex("0D0C0B0A11"), 0x200));
        model.reload();
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("0A0B0C0D"));
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("0x200"));
        QCOMPARE(model.bufferSize(), 5);
    }

    void sectionChangeKeepsTheSearchPosition()
    {
        auto image = imageOf(QByteArray(32, 'x'));
        image->setBuffer(DATA, new MemoryBuffer(QByteArray::fromHex("AABB"), 0x8000));
        FlashData model(image.get(), QFont(), 1);
        // Byte 3 gives position 4, which lies past the end of the two-byte DATA section chosen
        // next.
        model.setSearchPositionAfter(model.index(0, 3));
        model.setSection(DATA);
        QCOMPARE(model.searchPosition(), 4);
        QCOMPARE(model.startAddress(), 0x8000u);
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("BB"));
        // The kept position leaves nothing to search after it, so the match comes from the pass
        // over the front, at offset 0. BBAA as typed is AA BB in memory.
        QCOMPARE(*model.find(QByteArray::fromHex("BBAA")), 0x8000u);
    }
};

SUITE_TEST_MAIN(TestFlashData)
#include "tst_flashdata.moc"

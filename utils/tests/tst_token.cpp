/*
 * Checks how UtilsToken reads hardware tokens from its two input forms, a byte list and a text
 * separated by dashes. Each data row builds one token and compares the groups found in it with an
 * expected map. The rows for broken input fix which groups survive and which are dropped. Two
 * further tests read the values back as numbers instead of texts.
 */
#include "utilstoken.h"

#include <QtTest>

using Groups = QMap<int, QStringList>;

namespace {
// Asks for each of the 256 values a group byte can have, so a group that should not be there shows
// up too. An empty group is left out and looks the same as a missing one.
Groups allGroups(const UtilsToken &token)
{
    Groups groups;
    for (int g = 0; g <= 255; ++g) {
        const QStringList texts = token.getTokenGroup(HwTokenGroup(g));
        if (!texts.isEmpty())
            groups.insert(g, texts);
    }
    return groups;
}
} // namespace

class TestToken : public QObject
{
    Q_OBJECT
private slots:
    void featureList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<Groups>("groups");

        // The first four bytes are the total length in little endian, 8 here, counting themselves.
        // Then come group 2, count 2 and the bytes 1f and c3.
        QTest::newRow("one record")
                << QByteArray::fromHex("0800000002021fc3") << Groups{{2, {"1f", "c3"}}};
        QTest::newRow("total field differs from the length")
                << QByteArray::fromHex("0900000002021fc3") << Groups{};
        // The byte 00 becomes the text "0", without padding to two digits.
        QTest::newRow("group byte 5 ends parsing, earlier groups stay")
                << QByteArray::fromHex("0b000000010200ff050100") << Groups{{1, {"0", "ff"}}};
        QTest::newRow("record longer than the list clears all")
                << QByteArray::fromHex("0b00000001010702051f") << Groups{};
        // Group 2 comes first with 0a and then with bb cc; the second record replaces the first
        // and is not appended to it.
        QTest::newRow("later record of a group wins")
                << QByteArray::fromHex("0b00000002010a0202bbcc") << Groups{{2, {"bb", "cc"}}};
        QTest::newRow("exactly four bytes") << QByteArray::fromHex("04000000") << Groups{};
        // The closing 03 has no count after it, so it adds no group, and group 1 before it is
        // kept.
        QTest::newRow("group byte alone at the end")
                << QByteArray::fromHex("080000000101ab03") << Groups{{1, {"ab"}}};
    }
    void featureList()
    {
        QFETCH(QByteArray, list);
        QFETCH(Groups, groups);
        QCOMPARE(allGroups(UtilsToken(list)), groups);
    }

    void vectorGivesTheRecordBytesBack()
    {
        const UtilsToken token(QByteArray::fromHex("0800000002021fc3"));
        QCOMPARE(token.getTokenGroupVector(HW_TOKEN_GROUP_POWER_MODULE),
                 (QList<uchar>{0x1F, 0xC3}));
        QVERIFY(token.getTokenGroup(HW_TOKEN_GROUP_1).isEmpty());
    }

    void textForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Groups>("groups");

        // Each group is written as number, count, tokens: 2-1-0a, then 1-2-ff-01. Unlike the byte
        // form, the tokens keep their leading zeros.
        QTest::newRow("two groups") << "2-1-0a-1-2-ff-01" << Groups{{1, {"ff", "01"}}, {2, {"0a"}}};
        QTest::newRow("empty text") << "" << Groups{};
        QTest::newRow("group without count") << "2" << Groups{};
        // Group 2 announces three tokens but only "a" follows, so it is dropped whole.
        QTest::newRow("fewer tokens than counted, earlier groups stay")
                << "1-1-ab-2-3-a" << Groups{{1, {"ab"}}};
        // Group 3 takes no tokens, and reading goes on with group 1.
        QTest::newRow("count of zero gives an empty group") << "3-0-1-1-7" << Groups{{1, {"7"}}};
    }
    void textForm()
    {
        QFETCH(QString, text);
        QFETCH(Groups, groups);
        QCOMPARE(allGroups(UtilsToken(text)), groups);
    }

    void nonHexTokenReadsAsZero()
    {
        // "zz" is no hex number and gives 0x00, "1ff" keeps only its low byte 0xFF, and "7" needs
        // no leading zero.
        const UtilsToken token(QStringLiteral("2-3-zz-1ff-7"));
        QCOMPARE(token.getTokenGroupVector(HW_TOKEN_GROUP_POWER_MODULE),
                 (QList<uchar>{0x00, 0xFF, 0x07}));
    }
};

QTEST_GUILESS_MAIN(TestToken)
#include "tst_token.moc"

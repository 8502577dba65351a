/*
 * Pins the wording of the status texts: statusMessage() is compared letter by letter for chosen
 * codes, and statusTable() is checked for its size and for line breaks. Codes are not row numbers,
 * as they reach 254 while the table has 92 rows. A code without a text gives "Unknown error".
 */
#include "statustable.h"

#include <QtTest>

class TestStatusTable : public QObject
{
    Q_OBJECT
private slots:
    void tableHasEveryRow() { QCOMPARE(statusTable().size(), 92); }

    void texts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << 0 << "Operation successful.";
        // The compare is exact, so odd spellings such as "necessarry" and "Writeing" in the rows
        // below are part of what is expected.
        QTest::newRow("not recognized") << 51 << "Selected target not recognized.";
        QTest::newRow("verify") << 58 << "Verification of target memory.";
        QTest::newRow("no full stop") << 69 << "Prepared programming algorithm is failed";
        QTest::newRow("power cycle")
                << 65 << "Programming success but manual target power-cycle still necessarry.";
        QTest::newRow("writeing") << 91 << "Debug: Writeing memory failed.";
        QTest::newRow("codre") << 92 << "Debug: Reading CODRE failed.";
        QTest::newRow("wifi")
                << 4 << "WiFi link authentication failed! Please enter correct WiFi link password";
        QTest::newRow("probe silent") << 41 << "The brisktap device does not answer.";
        QTest::newRow("timeout") << 254 << "Operation reached timeout.";
        // From here on the codes have no text: a negative one, gaps between used codes, and the
        // largest byte, just past the timeout's 254.
        QTest::newRow("negative") << -1 << "Unknown error";
        QTest::newRow("gap in general") << 5 << "Unknown error";
        QTest::newRow("after general") << 15 << "Unknown error";
        QTest::newRow("gap in probe") << 37 << "Unknown error";
        QTest::newRow("group 8 status") << 140 << "Unknown error";
        QTest::newRow("group 8 record") << 141 << "Unknown error";
        QTest::newRow("byte max") << 255 << "Unknown error";
    }
    void texts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(statusMessage(code), text);
    }

    void textsHaveNoLineBreaks()
    {
        for (const QString &text : statusTable())
            QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
    }
};

QTEST_APPLESS_MAIN(TestStatusTable)
#include "tst_statustable.moc"

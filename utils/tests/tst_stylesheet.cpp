/*
 * Tests how a theme's XML fills the markers of a style sheet and how the fonts it names are loaded
 * and released. A test writes both files to a temporary folder, builds a UtilsStyleSheet from the
 * sheet and compares what replaceXmlMarkers() returns for the theme. Fonts are registered for the
 * whole application, so the last test tracks them by their ids and families in QFontDatabase.
 */
#include "utilsstylesheet.h"

#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"

class TestStyleSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Overwrites a file of the same name, which lets every row of markers() reuse style.qss and
    // theme.xml.
    QString write(const QString &name, const QByteArray &bytes)
    {
        return writeTestFile(dir.filePath(name), bytes);
    }

private slots:
    void markers_data()
    {
        QTest::addColumn<QByteArray>("style");
        QTest::addColumn<QByteArray>("theme");
        QTest::addColumn<QString>("result");

        QTest::newRow("every occurrence of a marker")
                << QByteArray("QLabel { font-size: font_size_level_2_marker; }\nQMenu { font-size: "
                              "font_size_level_2_marker; }")
                << QByteArray("<colors><fontSize "
                              "name=\"font_size_level_2_marker\">13px</fontSize></colors>")
                << "QLabel { font-size: 13px; }\nQMenu { font-size: 13px; }";
        // Elements are applied one after another as plain text. The first turns
        // colorRed_marker_dark into red_dark, so the second finds nothing left to replace. A theme
        // has to list the longer name first to avoid this.
        QTest::newRow("a prefix marker first: the earlier element wins")
                << QByteArray("a: colorRed_marker_dark; b: colorRed_marker;")
                << QByteArray("<colors><color name=\"colorRed_marker\">red</color>"
                              "<color name=\"colorRed_marker_dark\">darkred</color></colors>")
                << "a: red_dark; b: red;";
        // The fontName element is not in this row: it loads a font as well, and
        // switchingThemesSwapsOnlyItsOwnFonts() covers it.
        QTest::newRow("all five kinds in document order")
                << QByteArray("c_m w_m d_m s_m")
                << QByteArray("<colors><color name=\"c_m\">hsva(1,2,3,4)</color><wallpaper "
                              "name=\"w_m\">url(:/w.png)</wallpaper>"
                              "<dimension name=\"d_m\">16px</dimension><fontSize "
                              "name=\"s_m\">9px</fontSize></colors>")
                << "hsva(1,2,3,4) url(:/w.png) 16px 9px";
        // An element inside a comment and one of an unknown kind both leave their markers
        // standing.
        QTest::newRow("comments and other elements change nothing")
                << QByteArray("x_marker y_marker")
                << QByteArray("<colors><!-- <color name=\"x_marker\">1</color> --><shade "
                              "name=\"y_marker\">2</shade></colors>")
                << "x_marker y_marker";
        // The first attribute counts, whatever it is called: "key" supplies a_marker here and
        // "name" is ignored. An element without attributes has no marker to replace.
        QTest::newRow("first attribute is the marker; none: skipped")
                << QByteArray("a_marker b_marker")
                << QByteArray("<colors><color>lost</color><color key=\"a_marker\" "
                              "name=\"b_marker\">1</color></colors>")
                << "1 b_marker";
        // The theme is applied while it is read. The first element is complete and takes effect;
        // the second ends in a wrong closing tag, so b_marker stays.
        QTest::newRow("broken theme keeps the replacements before the error")
                << QByteArray("a_marker b_marker")
                << QByteArray("<colors><color name=\"a_marker\">1</color><color "
                              "name=\"b_marker\">2</colr></colors>")
                << "1 b_marker";
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows, and "e" would become part of \x9f.
        QTest::newRow("style sheet read as UTF-8")
                << QByteArray("/* Schriftgr\xc3\xb6\xc3\x9f"
                              "e */ m_marker")
                << QByteArray("<colors><dimension name=\"m_marker\">4px</dimension></colors>")
                << QString::fromUtf8("/* Schriftgr\xc3\xb6\xc3\x9f"
                                     "e */ 4px");
    }
    void markers()
    {
        QFETCH(QByteArray, style);
        QFETCH(QByteArray, theme);
        QFETCH(QString, result);
        UtilsStyleSheet sheet(write("style.qss", style));
        QCOMPARE(sheet.replaceXmlMarkers(write("theme.xml", theme)), result);
    }

    // A missing theme returns the sheet with its markers in place. A missing style sheet gives an
    // empty result, since there is no text to fill.
    void missingFiles()
    {
        UtilsStyleSheet sheet(write("plain.qss", "a_marker"));
        QCOMPARE(sheet.replaceXmlMarkers(dir.filePath("no-theme.xml")), QString("a_marker"));
        UtilsStyleSheet absent(dir.filePath("no-style.qss"));
        QVERIFY(absent.replaceXmlMarkers(
                              write("t.xml", "<colors><color name=\"a\">b</color></colors>"))
                        .isEmpty());
    }

    void switchingThemesSwapsOnlyItsOwnFonts()
    {
        // Registered directly and not through a theme, so switching themes must leave it loaded.
        // addApplicationFont() returns -1 on failure.
        const int outsideFont = QFontDatabase::addApplicationFont(":/misc/fonts/OutsideFont.ttf");
        QVERIFY(outsideFont >= 0);
        UtilsStyleSheet sheet(write("fonts.qss", "QWidget { font-family: font_marker; }"));

        const QString dark = write(
                "dark.xml", "<colors><fontName name=\"font_marker\">DarkFont</fontName></colors>");
        QCOMPARE(sheet.replaceXmlMarkers(dark), QString("QWidget { font-family: DarkFont; }"));
        const QList<int> darkFonts = UtilsStyleSheet::addedFontIds();
        QCOMPARE(darkFonts.size(), 1);
        // The loaded font reports its own family, which differs from the name DarkFont that went
        // into the sheet, so this proves which font was loaded.
        QCOMPARE(QFontDatabase::applicationFontFamilies(darkFonts.first()),
                 QStringList{"DejaVu Sans"});

        const QString light
                = write("light.xml",
                        "<colors><fontName name=\"font_marker\">LightFont</fontName>"
                        "<fontName name=\"other_marker\">NoSuchFont</fontName></colors>");
        // The same object is used again, so font_marker must still be in its text: each call
        // starts from the original sheet and not from the previous result.
        QCOMPARE(sheet.replaceXmlMarkers(light), QString("QWidget { font-family: LightFont; }"));
        QFontDatabase::families(); // the database is rebuilt lazily after a removal
        // Font ids are reused once freed: count the loaded copies of the dark theme's font instead.
        int darkCopies = 0;
        // An id with no font gives an empty list and adds nothing. The whole list is compared, so
        // the light theme's "DejaVu Sans Mono" is not counted as a copy.
        for (int id = 0; id < 16; ++id)
            darkCopies += QFontDatabase::applicationFontFamilies(id) == QStringList{"DejaVu Sans"};
        QCOMPARE(darkCopies, 0);
        const QList<int> lightFonts = UtilsStyleSheet::addedFontIds();
        QCOMPARE(lightFonts.size(), 1); // a font that cannot be loaded is skipped
        QCOMPARE(QFontDatabase::applicationFontFamilies(lightFonts.first()),
                 QStringList{"DejaVu Sans Mono"});
        // The font registered at the start has kept its id and family through both themes.
        QCOMPARE(QFontDatabase::applicationFontFamilies(outsideFont), QStringList{"DejaVu Serif"});
    }
};

QTEST_MAIN(TestStyleSheet)
#include "tst_stylesheet.moc"

// The application options and the themes: defaults and stored values, and theme files that fill
// every marker of the style sheet.

#include "optionsdata.h"
#include "optionswidget.h"
#include "suiteresources.h"
#include "suitetestharness.h"

#include <QMainWindow>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
struct ThemeEntry
{
    QString kind;
    QString name;
    QString text;
};

QList<ThemeEntry> readTheme(const QString &path, QString *error)
{
    QList<ThemeEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open");
        return entries;
    }
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("colors"))
            continue;
        const QString kind = xml.name().toString();
        const QString name = xml.attributes().value(QStringLiteral("name")).toString();
        entries.append({kind, name, xml.readElementText()});
    }
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

QString normalised(const QString &colour)
{
    QString text = colour;
    return text.remove(' ').replace(".0", "");
}
} // namespace

class TestThemes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SuiteResources::initialize(); }
    void init() { SuiteTestHarness::clearSettings(); }

    void defaultsWithoutSettings()
    {
        OptionsData options;
        QCOMPARE(options.getScanTimeout(), QStringLiteral("1"));
        QCOMPARE(options.getConnectionTimeout(), QStringLiteral("3"));
        QCOMPARE(options.getThemeName(), QStringLiteral("Dark"));
        QCOMPARE(options.getThemeFile(), QStringLiteral("theme_dark"));
        QVERIFY(options.getCheckUpdates());
        QCOMPARE(options.getThemes().keys(), (QStringList{"Dark", "Light"}));
    }

    void storedValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("scanMs");
        QTest::addColumn<QString>("themeFile");
        QTest::newRow("light theme") << "Theme" << "Light" << "1000" << "theme_light";
        QTest::newRow("theme in another case") << "Theme" << "light" << "1000" << "theme_dark";
        QTest::newRow("scan 10 s") << "ScanTimeout" << "10" << "10000" << "theme_dark";
        QTest::newRow("scan 60 s") << "ScanTimeout" << "60" << "60000" << "theme_dark";
        // A value the page does not offer would reach the engine as 0 ms.
        QTest::newRow("scan not offered") << "ScanTimeout" << "abc" << "1000" << "theme_dark";
        QTest::newRow("scan 7 s") << "ScanTimeout" << "7" << "1000" << "theme_dark";
    }

    void storedValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, scanMs);
        QFETCH(QString, themeFile);
        SuiteTestHarness::suiteSettings().setValue("TOptionsData/" + key, stored);
        OptionsData options;
        QCOMPARE(options.getScanTimeoutMs(), scanMs);
        QCOMPARE(options.getThemeFile(), themeFile);
    }

    void saveWritesTheFourKeys()
    {
        {
            OptionsData options;
            options.setTheme(QStringLiteral("Solarized"));
            options.setCheckUpdates(false);
            options.setConnectionTimeout(QStringLiteral("30"));
            options.save();
        }
        auto settings = SuiteTestHarness::suiteSettings();
        QCOMPARE(settings.value("TOptionsData/Theme").toString(), QStringLiteral("Dark"));
        QCOMPARE(settings.value("TOptionsData/CheckUpdatas").toBool(), false);
        QCOMPARE(settings.value("TOptionsData/ConnectionTimeout").toString(), QStringLiteral("30"));
        QCOMPARE(settings.value("TOptionsData/ScanTimeout").toString(), QStringLiteral("1"));
        OptionsData again;
        QVERIFY(!again.getCheckUpdates());
        QCOMPARE(again.getConnectionTimeoutMs(), QStringLiteral("30000"));
    }

    void bothThemesFillEveryMarker()
    {
        QString error;
        const QList<ThemeEntry> dark = readTheme(":/styles/theme_dark.xml", &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QList<ThemeEntry> light = readTheme(":/styles/theme_light.xml", &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(dark.size(), 60);
        QCOMPARE(light.size(), dark.size());
        QStringList names;
        for (int i = 0; i < dark.size(); ++i) {
            QCOMPARE(light[i].name, dark[i].name);
            QCOMPARE(light[i].kind, dark[i].kind);
            names << dark[i].name;
        }
        for (const QString &a : names) {
            for (const QString &b : names)
                QVERIFY2(a == b || !b.startsWith(a), qPrintable(a + " begins " + b));
            if (a != "wallpaperImage" && a != "font_name_default" && a != "font_name_power")
                QVERIFY2(a.endsWith("_marker"), qPrintable(a));
        }
        for (const ThemeEntry &entry : dark) {
            if (entry.kind == "fontName")
                QVERIFY2(QFile::exists(":/misc/fonts/" + entry.text + ".ttf"),
                         qPrintable(entry.text));
        }

        QFile sheet(":/styles/style.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QString raw = QString::fromUtf8(sheet.readAll());
        for (const QString &name : names)
            QVERIFY2(raw.contains(name), qPrintable(name + " is never used"));
        for (const char *theme : {"theme_dark", "theme_light"}) {
            const QString filled = OptionsWidget::themedStyleSheet(QString::fromLatin1(theme));
            QVERIFY(!filled.isEmpty());
            for (const QString &name : names)
                QVERIFY2(!filled.contains(name), qPrintable(name));
            QVERIFY(!filled.contains(QRegularExpression("\\w+_marker")));
            QVERIFY(filled.contains("url(\":/images/wallpapers/wallpaper_1.jpg\")"));
        }
    }

    void themeValues_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        QTest::newRow("main background") << "colorBackgroundMain_marker"
                                         << "hsva(220,3%,20%,100%)" << "hsva(0,0%,95%,100%)";
        QTest::newRow("pressed") << "colorBackgroundPressed_marker" << "hsva(220,3%,22%,100%)"
                                 << "hsva(0,0%,90%,100%)";
        QTest::newRow("border") << "colorBorderDefault_marker" << "hsva(220,3%,28%,100%)"
                                << "hsva(220,3%,85%,100%)";
        QTest::newRow("delimiter") << "colorBorderDelimiter_marker" << "hsva(220,3%,10%,100%)"
                                   << "hsva(220,3%,40%,100%)";
        QTest::newRow("font") << "colorFontDefault_marker" << "hsva(0,0%,80%,100%)"
                              << "hsva(345,11%,25%,100%)";
        QTest::newRow("font down") << "colorFontContrastDown_marker" << "hsva(220,3%,50%,100%)"
                                   << "hsva(220,3%,55%,100%)";
        QTest::newRow("disabled") << "colorFontDisabled_marker" << "hsva(220,3%,30%,100%)"
                                  << "hsva(220,3%,75%,100%)";
        QTest::newRow("highlight") << "colorHighlight_marker" << "hsva(198.4,80%,90%,100%)"
                                   << "hsva(198.4,80%,85%,100%)";
        QTest::newRow("sidebar") << "colorSidebarBtnMainBack_marker" << "hsva(220,3%,25%,100%)"
                                 << "hsva(220,3%,35%,100%)";
        QTest::newRow("heading size") << "font_size_level_5_marker" << "23px" << "23px";
        QTest::newRow("font") << "font_name_default" << "Ubuntu" << "Ubuntu";
    }

    void themeValues()
    {
        QFETCH(QString, marker);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        QString error;
        for (const auto &[file, expected] : {std::pair{QStringLiteral(":/styles/theme_dark.xml"), dark},
                                             std::pair{QStringLiteral(":/styles/theme_light.xml"), light}}) {
            QString found;
            for (const ThemeEntry &entry : readTheme(file, &error)) {
                if (entry.name == marker)
                    found = normalised(entry.text);
            }
            QCOMPARE(found, expected);
        }
    }

    void applyingReachesOnlyTheCentralWidget()
    {
        QMainWindow themed;
        auto *central = new QWidget;
        central->setObjectName("centralWidget");
        themed.setCentralWidget(central);
        QWidget other;
        other.setObjectName("elsewhere");
        SuiteTestHarness::suiteSettings().setValue("TOptionsData/Theme", "Light");
        OptionsWidget page(nullptr, nullptr);
        QCOMPARE(central->styleSheet(), OptionsWidget::themedStyleSheet("theme_light"));
        QVERIFY(central->styleSheet().contains("hsva( 0.0, 0.0%, 95.0%, 100.0% )"));
        QVERIFY(other.styleSheet().isEmpty());
    }
};

SUITE_TEST_MAIN(TestThemes)
#include "tst_themes.moc"

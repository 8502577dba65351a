// The application options and the themes: defaults and stored values, theme files that fill
// every marker of the style sheet, and disabled texts and buttons that stay readable in both.

#include "contrast.h"
#include "optionsdata.h"
#include "optionswidget.h"
#include "suiteresources.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetprogrammingwidget.h"
#include "targetoptionswidget.h"
#include "targettoolbarframe.h"
#include "utilslogger.h"
#include "utilssidebar.h"
#include "utilsstackedwidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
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

QPalette::ColorGroup groupOf(const QWidget *widget)
{
    return widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
}

// The widget that draws the text: for a spin box, its inner line edit.
const QWidget *textWidget(const QWidget *widget)
{
    if (qobject_cast<const QAbstractSpinBox *>(widget))
        return widget->findChild<QLineEdit *>();
    return widget;
}

QColor textColour(const QWidget *widget)
{
    const QWidget *drawn = textWidget(widget);
    return drawn->palette().color(groupOf(drawn), drawn->foregroundRole());
}

// What lies behind the text: the backgrounds the style sheet gives the widget and its parents,
// laid over each other from the outermost one in.
QColor backgroundBehind(const QWidget *widget)
{
    QList<const QWidget *> chain;
    for (const QWidget *w = textWidget(widget); w; w = w->parentWidget())
        chain.prepend(w);
    QColor colour = Qt::black;
    for (const QWidget *w : chain)
        colour = Contrast::over(w->palette().color(groupOf(w), w->backgroundRole()), colour);
    return colour;
}

// A themed holder as the window's central widget is, holding the widget shown.
struct ThemedHolder
{
    QWidget central;
    explicit ThemedHolder(const QString &theme)
    {
        central.setObjectName(QStringLiteral("centralWidget"));
        central.setStyleSheet(OptionsWidget::themedStyleSheet(theme));
        new QVBoxLayout(&central);
    }
    template<typename W> W *add(W *widget)
    {
        central.layout()->addWidget(widget);
        return widget;
    }
    void show()
    {
        central.resize(320, 240);
        central.show();
        for (QWidget *w : central.findChildren<QWidget *>())
            w->ensurePolished();
    }
};

QWidget *makeShowing(const QString &kind, const QString &text)
{
    if (kind == "line edit")
        return new QLineEdit(text);
    if (kind == "combo box") {
        auto *box = new QComboBox;
        box->addItem(text);
        return box;
    }
    if (kind == "spin box") {
        auto *box = new QSpinBox;
        box->setValue(7);
        return box;
    }
    if (kind == "double spin box") {
        auto *box = new QDoubleSpinBox;
        box->setValue(3.3);
        return box;
    }
    if (kind == "push button")
        return new QPushButton(text);
    if (kind == "tool button") {
        auto *button = new QToolButton;
        button->setText(text);
        return button;
    }
    auto *label = new QLabel(text);
    label->setProperty("font-color", QStringLiteral("default"));
    return label;
}

// How the picture on `button` reads on the button's face as `window` shows it, the button drawn
// enabled or disabled: an icon in the mode the button draws it in, else the picture the style
// sheet paints in the button's middle.
double iconContrast(QWidget *window, QToolButton *button, bool enabled)
{
    const bool was = button->isEnabled();
    button->setEnabled(enabled);
    const QImage drawn
            = window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size())).toImage();
    button->setEnabled(was);
    // Just inside the outline, beside the picture.
    const QColor face = drawn.pixelColor(2, drawn.height() / 2);
    if (!button->icon().isNull()) {
        const QImage picture
                = button->icon()
                          .pixmap(button->iconSize(), enabled ? QIcon::Normal : QIcon::Disabled)
                          .toImage();
        return Contrast::ratio(Contrast::pictureColour(picture), face);
    }
    double strongest = 1.0;
    for (int y = 3; y < drawn.height() - 3; ++y)
        for (int x = 3; x < drawn.width() - 3; ++x)
            strongest = std::max(strongest, Contrast::ratio(drawn.pixelColor(x, y), face));
    return strongest;
}

QString shown(double ratio)
{
    return QString::number(ratio, 'f', 2) + QStringLiteral(":1");
}

// Every text the widgets below `root` show, where it does not read at `least` on what lies
// behind it: "<object name> \"<text>\" <colour> on <colour>: <ratio>". Labels count disabled too
// (the pages show information in disabled labels); other controls only while enabled.
QStringList textsBelow(QWidget *root, double least)
{
    QStringList faults;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root) || !widget->isVisible())
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget);
                 button && button->isEnabled())
            text = button->text();
        if (text.trimmed().isEmpty())
            continue;
        const QColor colour = textColour(widget);
        const QColor behind = backgroundBehind(widget);
        const double reads = Contrast::ratio(colour, behind);
        if (reads < least)
            faults << QStringLiteral("%1 \"%2\" %3 on %4: %5")
                              .arg(widget->objectName(), text.left(40), colour.name(),
                                   behind.name(), shown(reads));
    }
    return faults;
}

// The disabled look of each widget: disabled controls; a label in the "disabled" font colour.
void showAsDisabled(QWidget *widget)
{
    if (qobject_cast<QLabel *>(widget))
        widget->setProperty("font-color", QStringLiteral("disabled"));
    else
        widget->setEnabled(false);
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
        QCOMPARE(dark.size(), 62);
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
        // Titles and hints carry information: they read at 4.5:1 on the pages' backgrounds.
        QTest::newRow("font down") << "colorFontContrastDown_marker" << "hsva(220,3%,68%,100%)"
                                   << "hsva(220,3%,42%,100%)";
        QTest::newRow("disabled") << "colorFontDisabled_marker"
                                  << "hsva(220,3%,68%,100%)"
                                  << "hsva(220,3%,40%,100%)";
        QTest::newRow("highlight") << "colorHighlight_marker" << "hsva(198.4,80%,90%,100%)"
                                   << "hsva(198.4,90%,60%,100%)";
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

    // A disabled field still shows information (a probe's serial number, a single-valued option):
    // its text reads at 4.5:1 against its background, a disabled button's label at 3:1, and
    // either is told apart from the enabled text by a contrast of at least 1.4:1.
    void disabledTextReads_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("least");
        for (const char *theme : {"theme_dark", "theme_light"}) {
            for (const char *kind :
                 {"line edit", "combo box", "spin box", "double spin box", "label"})
                QTest::addRow("%s %s", theme, kind) << theme << kind << 4.5;
            for (const char *kind : {"push button", "tool button"})
                QTest::addRow("%s %s", theme, kind) << theme << kind << 3.0;
        }
    }

    void disabledTextReads()
    {
        QFETCH(QString, theme);
        QFETCH(QString, kind);
        QFETCH(double, least);
        ThemedHolder holder(theme);
        QWidget *enabled = holder.add(makeShowing(kind, QStringLiteral("QF2K31-0042")));
        QWidget *disabled = holder.add(makeShowing(kind, QStringLiteral("QF2K31-0042")));
        showAsDisabled(disabled);
        holder.show();

        const QColor text = textColour(disabled);
        const QColor background = backgroundBehind(disabled);
        const double reads = Contrast::ratio(text, background);
        QVERIFY2(reads >= least,
                 qPrintable(QString("%1 on %2: %3:1")
                                    .arg(text.name(), background.name())
                                    .arg(reads, 0, 'f', 2)));
        const double apart = Contrast::ratio(text, textColour(enabled));
        QVERIFY2(apart >= 1.4,
                 qPrintable(QString("disabled %1, enabled %2: %3:1")
                                    .arg(text.name(), textColour(enabled).name())
                                    .arg(apart, 0, 'f', 2)));
    }

    // A disabled button's outline is no heavier than an enabled one's: seen on the drawn buttons,
    // the outline's contrast against the button's face.
    void disabledButtonOutlineNoHeavier_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("kind");
        for (const char *theme : {"theme_dark", "theme_light"})
            for (const char *kind : {"push button", "tool button"})
                QTest::addRow("%s %s", theme, kind) << theme << kind;
    }

    void disabledButtonOutlineNoHeavier()
    {
        QFETCH(QString, theme);
        QFETCH(QString, kind);
        ThemedHolder holder(theme);
        QWidget *enabled = holder.add(makeShowing(kind, QStringLiteral("STORE CONFIGURATION")));
        QWidget *disabled = holder.add(makeShowing(kind, QStringLiteral("STORE CONFIGURATION")));
        disabled->setEnabled(false);
        holder.show();
        const QImage shot = holder.central.grab().toImage();
        const auto outline = [&](const QWidget *button) {
            // The middle of the left edge: the outline, and the face just inside it.
            const QPoint edge = button->mapTo(&holder.central, QPoint(0, button->height() / 2));
            return Contrast::ratio(shot.pixelColor(edge), shot.pixelColor(edge + QPoint(2, 0)));
        };
        QVERIFY2(outline(disabled) <= outline(enabled),
                 qPrintable(QString("disabled %1:1, enabled %2:1")
                                    .arg(outline(disabled), 0, 'f', 2)
                                    .arg(outline(enabled), 0, 'f', 2)));
    }

    // Information on every page of the window reads in both themes: each page's texts, the log's
    // lines of every kind, the MCU's name over the programming page, at 4.5:1; the icons of the
    // quick toolbar and of the source field's browse button at 3:1 on their buttons' faces, and an
    // enabled icon never fainter than the disabled one.
    void informationReadsOnEveryPage_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "Dark";
        QTest::newRow("light") << "Light";
    }

    void informationReadsOnEveryPage()
    {
        QFETCH(QString, theme);
        const QString part = QStringLiteral("SIMPART64");
        QTemporaryDir packs;
        QVERIFY(SuiteTestHarness::loadArmPart(packs.path(), part, 0x10000));
        SuiteTestHarness::suiteSettings().setValue("TOptionsData/Theme", theme);
        FakeEngine engine;
        engine.prepareDescriptor(part);
        SuiteTestHarness::EngineLease lease(&engine);
        SuiteWindow window(nullptr);
        window.resize(1000, 760);
        window.show();
        emit engine.SignalMcuChanged(QStringLiteral("ST"), part);
        UtilsLogger *log = window.getProgrammingPage()->findChild<UtilsLogger *>();
        QVERIFY(log);
        log->setLineAnimationDuration(0);
        for (const LOGGER_MESSAGE_TYPE type :
             {LOGGER_DEFAULT, LOGGER_INFO, LOGGER_WARNING, LOGGER_SUCCESS, LOGGER_ERROR})
            log->addMessage(QStringLiteral("a line of kind %1").arg(int(type)), type);
        QTRY_VERIFY(log->isAllAnimationsCompleted());

        QStringList faults;
        UtilsStackedWidget *stack = window.getSidebar()->getUtilsStackedWidget();
        for (int i = 0; i < stack->count(); ++i) {
            QWidget *page = stack->widget(i);
            window.getSidebar()->slotShowWidget(page);
            QTRY_COMPARE(stack->currentWidget(), page);
            for (QWidget *w : page->findChildren<QWidget *>())
                w->ensurePolished();
            for (const QString &fault : textsBelow(page, 4.5))
                faults << page->objectName() + ": " + fault;
        }

        // The quick toolbar's buttons over the options page, and the browse button beside the
        // programming page's source, each drawn enabled and disabled.
        const auto iconsRead = [&](QWidget *page, QWidget *holder, const QStringList &names) {
            window.getSidebar()->slotShowWidget(page);
            QTRY_COMPARE(stack->currentWidget(), page);
            for (const QString &name : names) {
                auto *button = holder->findChild<QToolButton *>(name);
                QVERIFY2(button && button->isVisible(), qPrintable(name));
                const double enabled = iconContrast(&window, button, true);
                const double disabled = iconContrast(&window, button, false);
                if (enabled < 3.0 || enabled < disabled)
                    faults << QStringLiteral("%1's icon: %2 enabled, %3 disabled")
                                      .arg(name, shown(enabled), shown(disabled));
            }
        };
        iconsRead(window.getTargetOptionsPage(), window.findChild<TargetToolbarFrame *>(),
                  {"toolButton_sourceButton", "toolButton_write", "toolButton_verify",
                   "toolButton_detect"});
        iconsRead(window.getProgrammingPage(), window.getProgrammingPage(), {"toolButton_browse"});
        for (const QString &fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + " faults, above"));
    }

    // The control that takes the keys looks different from the same control without the focus,
    // in both themes and for every kind of control the pages use.
    void focusShows_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("kind");
        for (const char *theme : {"theme_dark", "theme_light"})
            for (const char *kind : {"tool button", "push button", "line edit", "combo box",
                                     "spin box", "check box", "radio button"})
                QTest::addRow("%s, %s", theme, kind) << theme << kind;
    }

    void focusShows()
    {
        QFETCH(QString, theme);
        QFETCH(QString, kind);
        ThemedHolder holder(theme);
        QWidget *control = nullptr;
        if (kind == "tool button")
            control = new QToolButton;
        else if (kind == "push button")
            control = new QPushButton(QStringLiteral("WRITE"));
        else if (kind == "line edit")
            control = new QLineEdit(QStringLiteral("0x08000000"));
        else if (kind == "combo box")
            control = makeShowing(kind, QStringLiteral("SWD"));
        else if (kind == "spin box")
            control = new QDoubleSpinBox;
        else if (kind == "check box")
            control = new QCheckBox(QStringLiteral("Verify"));
        else
            control = new QRadioButton(QStringLiteral("3.3 V"));
        if (auto *button = qobject_cast<QToolButton *>(control))
            button->setText(QStringLiteral("ERASE"));
        control->setFocusPolicy(Qt::StrongFocus);
        holder.add(control);
        auto *other = holder.add(new QLineEdit);
        holder.show();
        QVERIFY(QTest::qWaitForWindowActive(&holder.central));
        other->setFocus();
        const QImage plain = control->grab().toImage();
        control->setFocus();
        QVERIFY(control->hasFocus());
        const QImage focused = control->grab().toImage();
        QVERIFY(plain != focused);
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

// The application options and the themes: defaults and stored values, theme files that fill
// every marker of the style sheet, and disabled texts and buttons that stay readable in both.

#include "aboutwidget.h"
#include "contrast.h"
#include "optionsdata.h"
#include "scanprogdevicewidget.h"
#include "scantestsupport.h"
#include "optionswidget.h"
#include "suiteresources.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetprogrammingwidget.h"
#include "targetoptionswidget.h"
#include "targettoolbarframe.h"
#include "testwaits.h"
#include "utilslogger.h"
#include "utilssidebar.h"
#include "utilssidebaritem.h"
#include "utilssidebarwidget.h"
#include "utilsstackedwidget.h"
#include "utilsdialog.h"
#include "utilstabwidget.h"
#include "utilstoggleswitch.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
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

// What lies behind the text: the backgrounds the style sheet gives the widget and its parents
// within its window, laid over each other from the outermost one in. What a window leaves
// transparent shows as black: the window behind it is not drawn there.
QColor backgroundBehind(const QWidget *widget)
{
    QList<const QWidget *> chain;
    for (const QWidget *w = textWidget(widget); w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.prepend(w);
    QColor colour = Qt::black;
    for (const QWidget *w : chain) {
        // No brush draws nothing (a scroll area's view, which the style sheet leaves clear).
        const QBrush brush = w->palette().brush(groupOf(w), w->backgroundRole());
        if (brush.style() != Qt::NoBrush)
            colour = Contrast::over(brush.color(), colour);
    }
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

// The colour most pixels of `drawn` show: the face that a text or a picture lies on.
QColor faceOf(const QImage &drawn)
{
    QHash<QRgb, int> counts;
    QRgb most = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            if (++counts[pixel] > counts.value(most))
                most = pixel;
        }
    }
    return QColor(most);
}

// Whether `window` holds all of `area` of `widget`. The window system applies the size a page's
// layout asks of a window later, after events: until then the window may still be smaller than
// its layout, and a picture of part of it may come back empty.
bool waitForWindowAround(QWidget *window, QWidget *widget, const QRect &area)
{
    return QTest::qWaitFor(
            [=] {
                return window->rect().contains(
                        QRect(widget->mapTo(window, area.topLeft()), area.size()));
            },
            TestWaits::kAnswerMs);
}

// Puts the pointer on the middle of `control`, from outside its window: a move to where the
// pointer already is sends no event, and a window shown under a pointer that has not moved
// never hears that it is there.
void movePointerOnto(QWidget *control)
{
    QTest::mouseMove(control->window(), QPoint(-1, -1));
    QTest::mouseMove(control);
}

// How what is drawn in `area` of `window` reads on the face it is drawn on, as the screen shows
// it: the pixel that stands out most from the face (a text's or a picture's own colour, its
// smoothed edges aside) against the face. The area's outermost pixels (an outline, the next
// row of a list) are left out.
double drawnContrast(QWidget *window, QWidget *widget, QRect area = {})
{
    if (area.isNull())
        area = widget->rect();
    area = area.intersected(widget->rect()).adjusted(2, 2, -2, -2);
    if (!waitForWindowAround(window, widget, area))
        return 0.0;
    const QImage drawn
            = window->grab(QRect(widget->mapTo(window, area.topLeft()), area.size())).toImage();
    const QColor face = faceOf(drawn);
    double strongest = 1.0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            strongest = std::max(strongest, Contrast::ratio(drawn.pixelColor(x, y), face));
    return strongest;
}

// How the outline drawn at the middle of `control`'s left edge, `inset` pixels in, stands out
// from what lies just outside the control, as `window` shows it.
double outlineContrast(QWidget *window, QWidget *control, int inset = 0)
{
    // The control and the two pixels left of it.
    if (!waitForWindowAround(window, control, control->rect().adjusted(-2, 0, 0, 0)))
        return 0.0;
    const QImage shot = window->grab().toImage();
    const QPoint edge = control->mapTo(window, QPoint(inset, control->height() / 2));
    const QPoint outside = control->mapTo(window, QPoint(-2, control->height() / 2));
    return Contrast::ratio(shot.pixelColor(edge), shot.pixelColor(outside));
}

// How the focus ring of a sidebar button stands out from both of what it lies between: the
// button's face just inside it and the row just outside it, at the top edge, right of the text.
double sidebarRingContrast(QWidget *window, QWidget *button)
{
    const QImage shot = window->grab().toImage();
    const QPoint ring = button->mapTo(window, QPoint(button->width() - 6, 0));
    const QColor colour = shot.pixelColor(ring);
    const double onFace = Contrast::ratio(colour, shot.pixelColor(ring + QPoint(0, 2)));
    const double onRow = Contrast::ratio(colour, shot.pixelColor(ring - QPoint(0, 2)));
    return std::min(onFace, onRow);
}

// How the text of the message box that a file dialog of the window opens reads: the dialog is
// accepted with `file` chosen, and the box it opens measured and closed.
double fileDialogMessage(QWidget *parent, QFileDialog::AcceptMode mode, const QString &file)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen)
        dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QFileInfo(file).absolutePath());
    dialog.show();
    double reads = 0.0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QWidget *w : box->findChildren<QWidget *>())
            w->ensurePolished();
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (label)
            reads = Contrast::ratio(textColour(label), backgroundBehind(label));
        box->reject();
    });
    poll.start(10);
    dialog.selectFile(QFileInfo(file).fileName());
    // Asks, or tells, in a box of its own before it closes.
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    poll.stop();
    return reads;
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
        QCOMPARE(dark.size(), 68);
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
                                  << "hsva(220,3%,35%,100%)";
        // The sidebar stays dark in the light theme: its focus ring is the lighter blue.
        QTest::newRow("sidebar focus") << "colorSidebarFocus_marker" << "hsva(198.4,70%,95%,100%)"
                                       << "hsva(198.4,50%,100%,100%)";
        // The chosen tab's text and the scan list's probe names read at 4.5:1 on their faces.
        QTest::newRow("highlight") << "colorHighlight_marker" << "hsva(198.4,70%,95%,100%)"
                                   << "hsva(198.4,90%,52%,100%)";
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

    // What the walk above does not reach reads too, measured on what is drawn: the message boxes
    // of the file dialogs, a drop-down list's current item, the focus outline against the page,
    // the pictures of the about and scan pages, the sidebar's sub-items, the chosen tab and a
    // disabled toolbar button. Texts at 4.5:1, pictures and outlines at 3:1.
    void everyPartReadsOnScreen_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("part");
        QTest::addColumn<double>("least");
        for (const char *theme : {"Dark", "Light"}) {
            for (const char *part :
                 {"file dialog replace question", "file dialog file not found",
                  "drop-down current item", "scan list device name", "sidebar sub-item",
                  "active tab", "toolbar disabled text"})
                QTest::addRow("%s, %s", theme, part) << theme << part << 4.5;
            for (const char *part :
                 {"focus outline tool button", "focus outline push button",
                  "focus outline line edit", "focus outline combo box",
                  "focus outline spin box", "focus outline tool button under the pointer",
                  "focus outline line edit under the pointer",
                  "focus outline combo box under the pointer", "about help icon",
                  "scan list wifi icon", "scan list chosen wifi icon", "scan list usb icon",
                  "scan list chosen usb icon", "scan list chosen link outline",
                  "scan list chosen link outline under the pointer", "tab bar focus outline",
                  "toggle switch focus outline", "toggle switch turned on focus outline",
                  "close question default button outline", "sidebar item focus outline",
                  "sidebar item focus outline under the pointer",
                  "sidebar sub-item focus outline"})
                QTest::addRow("%s, %s", theme, part) << theme << part << 3.0;
        }
    }

    void everyPartReadsOnScreen()
    {
        QFETCH(QString, theme);
        QFETCH(QString, part);
        QFETCH(double, least);
        SuiteTestHarness::suiteSettings().setValue("TOptionsData/Theme", theme);
        ThemedHolder holder(OptionsData().getThemeFile());
        double reads = 0.0;
        if (part.startsWith("file dialog")) {
            QTemporaryDir dir;
            const QString existing = dir.filePath("image.bin");
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            holder.show();
            reads = part.endsWith("replace question")
                    ? fileDialogMessage(&holder.central, QFileDialog::AcceptSave, existing)
                    : fileDialogMessage(&holder.central, QFileDialog::AcceptOpen,
                                        dir.filePath("missing.bin"));
        } else if (part == "drop-down current item") {
            auto *box = holder.add(new QComboBox);
            box->addItems({"Dark", "Light"});
            box->setCurrentIndex(1);
            holder.show();
            box->showPopup();
            QAbstractItemView *view = box->view();
            QTRY_VERIFY(view->isVisible());
            reads = drawnContrast(view->window(), view->viewport(),
                                  view->visualRect(view->currentIndex()));
            box->hidePopup();
        } else if (part.startsWith("focus outline")) {
            // The pointer often stays over the control just clicked.
            const QString pointed = QStringLiteral(" under the pointer");
            const bool underPointer = part.endsWith(pointed);
            const QString kind = part.mid(QStringLiteral("focus outline ").size())
                                         .remove(pointed);
            QWidget *control = kind == "tool button" ? new QToolButton
                    : kind == "spin box"             ? new QDoubleSpinBox
                                                     : makeShowing(kind, "ERASE");
            if (auto *button = qobject_cast<QToolButton *>(control))
                button->setText(QStringLiteral("ERASE"));
            control->setFocusPolicy(Qt::StrongFocus);
            holder.add(control);
            holder.add(new QLineEdit);
            holder.show();
            QVERIFY(QTest::qWaitForWindowActive(&holder.central));
            control->setFocus();
            QVERIFY(control->hasFocus());
            if (underPointer) {
                movePointerOnto(control);
                QTRY_VERIFY(control->underMouse());
            }
            const QImage shot = holder.central.grab().toImage();
            // The middle of the left edge, and the page just outside it.
            const QPoint edge = control->mapTo(&holder.central, QPoint(0, control->height() / 2));
            reads = Contrast::ratio(shot.pixelColor(edge), shot.pixelColor(edge - QPoint(2, 0)));
        } else if (part == "about help icon") {
            const QMap<QString, QString> versions;
            auto *about = holder.add(new AboutWidget(nullptr, &versions));
            holder.central.resize(900, 700);
            holder.show();
            auto *help = about->findChild<QToolButton *>("toolButton_help");
            QVERIFY(help && help->isVisible());
            reads = drawnContrast(&holder.central, help);
        } else if (part.startsWith("scan list")) {
            FakeEngine engine;
            ScanTestSupport::Probe probe;
            probe.serial = "QF2K31-0042";
            probe.name = "Bench probe";
            probe.ip = 0x7f000002;
            // Found over both links: one row with both buttons.
            ScanTestSupport::answerScans(engine, {{COMMUNICATION_NETWORK, {probe}},
                                                  {COMMUNICATION_USB_HID, {probe}}});
            auto *page = holder.add(new ScanProgDeviceWidget(nullptr, &engine));
            QSignalSpy busy(page, &ScanDeviceWidget::signalWidgetBusy);
            const auto idle = [&] { return !busy.isEmpty() && !busy.last().first().toBool(); };
            holder.central.resize(800, 600);
            holder.show();
            // Shown with no probe selected, the page looks for one on USB by itself: that pass
            // ends before the scan of both links starts, or its list, of the USB link alone,
            // could be the one drawn last.
            if (!busy.isEmpty())
                QVERIFY(QTest::qWaitFor(idle, TestWaits::kAnswerMs));
            busy.clear();
            page->findChild<QToolButton *>("toolButton_scanDevices")->click();
            QVERIFY(QTest::qWaitFor(idle, TestWaits::kAnswerMs));
            auto *list = page->findChild<QListWidget *>("listWidget_devices");
            QTRY_VERIFY(list->count() == 1 && list->itemWidget(list->item(0)));
            QWidget *row = list->itemWidget(list->item(0));
            if (part.endsWith("device name")) {
                reads = drawnContrast(&holder.central,
                                      row->findChild<QLabel *>("label_deviceName"));
            } else if (part.contains("chosen link outline")) {
                // The link chosen is marked by its outline, also while the pointer is on it.
                auto *link = row->findChild<QToolButton *>("toolButton_wifi");
                QVERIFY(link && link->isVisible());
                link->setChecked(true);
                if (part.endsWith("under the pointer")) {
                    QVERIFY(QTest::qWaitForWindowActive(&holder.central));
                    // Where the window, at its size, shows the button.
                    QVERIFY(waitForWindowAround(&holder.central, link, link->rect()));
                    movePointerOnto(link);
                    QTRY_VERIFY(link->underMouse());
                }
                reads = outlineContrast(&holder.central, link);
            } else {
                const char *name = part.contains("usb") ? "toolButton_usb" : "toolButton_wifi";
                auto *link = row->findChild<QToolButton *>(name);
                QVERIFY(link && link->isVisible());
                link->setChecked(part.contains("chosen"));
                reads = drawnContrast(&holder.central, link);
            }
            delete page;
        } else if (part == "tab bar focus outline") {
            auto *tabs = holder.add(new UtilsTabWidget);
            tabs->addTab(new QWidget, QStringLiteral("Board / Target"));
            tabs->addTab(new QWidget, QStringLiteral("dockBUS"));
            QTabBar *bar = tabs->tabBar();
            bar->setFocusPolicy(Qt::StrongFocus);
            holder.add(new QLineEdit);
            holder.show();
            QVERIFY(QTest::qWaitForWindowActive(&holder.central));
            bar->setFocus();
            QVERIFY(bar->hasFocus());
            // The chosen tab carries the mark; its left edge lies on the page.
            const QImage shot = holder.central.grab().toImage();
            const QRect tab = bar->tabRect(bar->currentIndex());
            const QPoint edge = bar->mapTo(&holder.central, QPoint(tab.left(), tab.center().y()));
            reads = Contrast::ratio(shot.pixelColor(edge), shot.pixelColor(edge - QPoint(2, 0)));
        } else if (part.startsWith("toggle switch")) {
            auto *toggle = holder.add(new UtilsToggleSwitch);
            toggle->setFixedSize(35, 18);
            toggle->setChecked(part.contains("turned on"));
            holder.add(new QLineEdit);
            holder.show();
            QVERIFY(QTest::qWaitForWindowActive(&holder.central));
            toggle->setFocus();
            QVERIFY(toggle->hasFocus());
            // The outline lies on the track's rounded end, a pixel in from the switch's edge.
            reads = outlineContrast(&holder.central, toggle, 1);
        } else if (part.startsWith("close question")) {
            holder.add(new QLineEdit);
            holder.central.resize(600, 400);
            holder.show();
            QVERIFY(QTest::qWaitForWindowActive(&holder.central));
            // As the window asks it: inside the themed central widget.
            QPointer<UtilsDialog> question = new UtilsDialog(&holder.central);
            question->setMessage(QStringLiteral("An operation is in progress."));
            question->getAcceptButton()->setText(QStringLiteral("CLOSE WHEN DONE"));
            question->getCancelButton()->setText(QStringLiteral("KEEP OPEN"));
            question->show();
            QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == question; },
                                    TestWaits::kAnswerMs));
            // Measured once the box has faded in and casts its shadow.
            auto *box = question->findChild<QFrame *>("frame_dialog");
            const auto shadowed = [box] {
                return qobject_cast<QGraphicsDropShadowEffect *>(box->graphicsEffect()) != nullptr;
            };
            QVERIFY(QTest::qWaitFor(shadowed, TestWaits::kAnswerMs));
            reads = outlineContrast(question, question->getAcceptButton());
            delete question;
        } else if (part == "active tab") {
            auto *tabs = holder.add(new QTabWidget);
            tabs->addTab(new QWidget, QStringLiteral("Scan List"));
            tabs->addTab(new QWidget, QStringLiteral("Options"));
            holder.show();
            QTabBar *bar = tabs->tabBar();
            reads = drawnContrast(&holder.central, bar, bar->tabRect(bar->currentIndex()));
        } else {
            FakeEngine engine;
            SuiteTestHarness::EngineLease lease(&engine);
            SuiteWindow window(nullptr);
            window.resize(1000, 760);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            UtilsStackedWidget *stack = window.getSidebar()->getUtilsStackedWidget();
            window.getSidebar()->slotShowWidget(window.getTargetOptionsPage());
            QTRY_COMPARE(stack->currentWidget(), window.getTargetOptionsPage());
            if (part.startsWith("sidebar") && part.contains("focus outline")) {
                // The TARGET item is open: its children and the next item's button lie in rows
                // of the column's every shade.
                UtilsSidebarWidget *column = window.getSidebar()->getSidebarWidget();
                UtilsSidebarItem *target
                        = column->getItem(window.getSidebar()->getSidebarItemId_target());
                QToolButton *control = nullptr;
                if (part.startsWith("sidebar item")) {
                    control = column->getItem(window.getSidebar()->getSidebarItemId_halvane())
                                      ->getMainButton();
                } else {
                    // A child of a page not shown.
                    const QList<QToolButton *> children = target->childButtonsInRows();
                    QVERIFY(children.size() >= 2);
                    for (QToolButton *child : children) {
                        if (!child->isChecked())
                            control = child;
                    }
                }
                QVERIFY(control);
                // Once the open item's children have slid in: until then the rows below move,
                // and a pointer put on a control is soon over another.
                QTRY_VERIFY(column->findChildren<QPropertyAnimation *>().isEmpty()
                            && control->visibleRegion().boundingRect() == control->rect());
                QVERIFY(QTest::qWaitForWindowActive(&window));
                control->setFocus(Qt::TabFocusReason);
                QVERIFY(control->hasFocus());
                if (part.endsWith("under the pointer")) {
                    movePointerOnto(control);
                    QTRY_VERIFY(control->underMouse());
                }
                reads = sidebarRingContrast(&window, control);
            } else if (part == "sidebar sub-item") {
                // Once the page's item has opened: its children slide in.
                const auto shownChild = [&window]() -> QToolButton * {
                    QToolButton *child = nullptr;
                    for (auto *button : window.findChildren<QToolButton *>()) {
                        if (button->property("sidebarItem-elementType") == "child-button"
                            && button->isVisible()
                            && button->visibleRegion().boundingRect() == button->rect()
                            && !button->isChecked())
                            child = button;
                    }
                    return child;
                };
                QTRY_VERIFY(shownChild());
                QToolButton *child = shownChild();
                reads = drawnContrast(&window, child);
            } else {
                auto *button = window.findChild<TargetToolbarFrame *>()->findChild<QToolButton *>(
                        "toolButton_verify");
                // Once the toolbar has opened and its buttons have faded in.
                QTRY_COMPARE(button->visibleRegion().boundingRect(), button->rect());
                const QGraphicsEffect *fade = button->parentWidget()->graphicsEffect();
                QTRY_VERIFY(fade && !fade->isEnabled());
                button->setEnabled(false);
                // Its picture dims as its label does.
                reads = drawnContrast(&window, button);
            }
        }
        QVERIFY2(reads >= least, qPrintable(shown(reads)));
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
                QTest::newRow(QByteArray(theme).append(", ").append(kind).constData())
                        << theme << kind;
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

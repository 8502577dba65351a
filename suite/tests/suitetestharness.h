#pragma once

// The common ground of the suite's tests: every test runs with its own configuration, data and
// runtime folders under a temporary folder, with Qt's test mode on and the suite's identity set
// before anything opens settings, and obtains a stand-in engine through the window's engine link.

#include "fakeengine.h"
#include "suiteenginelink.h"
#include "testpacks.h"
#include "utilssingleinstance.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMetaEnum>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace SuiteTestHarness {

// Points the user folders into a fresh temporary folder; call before the application object.
inline QTemporaryDir &prepareEnvironment()
{
    static QTemporaryDir home;
    const QString root = home.path();
    for (const char *name : {"config", "data", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(name));
    QFile::setPermissions(root + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    // Test mode puts the data folders (the MCU list among them) under the home folder.
    qputenv("HOME", QFile::encodeName(root));
    QStandardPaths::setTestModeEnabled(true);
    // Test mode alone would share one settings folder between all test processes.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/config");
    UtilsSingleInstance::setApplicationName(QStringLiteral("BRISKTAP Suite"));
    return home;
}

inline QSettings suiteSettings()
{
    return QSettings(UtilsSingleInstance::getOrganization(),
                     UtilsSingleInstance::getApplicationName());
}

inline void clearSettings()
{
    QSettings settings(UtilsSingleInstance::getOrganization(),
                       UtilsSingleInstance::getApplicationName());
    settings.clear();
    settings.sync();
}

// An ARM part of `flashSize` bytes of flash at 0x08000000, written as a test pack in `packsDir`
// and made the process's MCU information (as the engine does when it creates the target).
inline bool loadArmPart(const QString &packsDir, const QString &name, quint32 flashSize,
                        const QString &vendor = QStringLiteral("ST"))
{
    TestPacks::useTestPassPhrase();
    return TestPacks::loadInformation(
            packsDir, {{"Name", name},
                       {"Architecture", "ARM"},
                       {"Vendor", vendor},
                       {"SWD", "1"},
                       {"Base Addr", "08000000"},
                       {"Flash Size", QString::number(flashSize, 16)},
                       {"Empty word", "FFFFFFFF"}});
}

// Writes a file in `dir`; its absolute path, or empty when it could not be written.
inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return QFileInfo(file).absoluteFilePath();
}

// Bytes that are neither erased nor repeating.
inline QByteArray pattern(int size, int step = 7)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * step + 3);
    return bytes;
}

// One Intel HEX record of `type` at `address` holding `payload`, with its checksum and a line
// break.
inline QByteArray intelHexRecord(int type, quint16 address, const QByteArray &payload)
{
    QByteArray raw;
    raw.append(char(payload.size()));
    raw.append(char(address >> 8));
    raw.append(char(address & 0xFF));
    raw.append(char(type));
    raw.append(payload);
    quint8 sum = 0;
    for (char c : raw)
        sum += quint8(c);
    raw.append(char(quint8(-sum)));
    return ":" + raw.toHex().toUpper() + "\n";
}

// The folder a picture program writes into: its first argument, made when missing.
inline QString pictureFolder(int argc, char **argv)
{
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    return folder;
}

// An ARM part of 64 kB flash as the chosen MCU of the suite's settings, with its test pack.
inline bool seedChosenPart(const QTemporaryDir &home, const QString &part)
{
    if (!loadArmPart(home.filePath("packs"), part, 0x10000))
        return false;
    QSettings settings = suiteSettings();
    settings.setValue("TargetOptions/Vendor", "ST");
    settings.setValue("TargetOptions/Target", part);
    return true;
}

// Lets the event loop run for a while (animations, queued work) in the picture programs.
inline void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Saves what the X server shows of `window` (a fresh rendering when it shows nothing) as a PNG.
inline bool savePicture(QWidget *window, const QString &file)
{
    QPixmap picture = window->screen()->grabWindow(window->winId());
    if (picture.isNull())
        picture = window->grab();
    return picture.save(file, "PNG");
}

// Hands `engine` to the windows built from now on; `released` becomes true when a window
// releases it, and from then on the engine must see no call.
class EngineLease
{
public:
    // `onRelease` runs when the window releases the engine (to look at what was done before).
    explicit EngineLease(FakeEngine *engine_, std::function<void()> onRelease_ = {})
        : engine(engine_)
        , onRelease(std::move(onRelease_))
    {
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine); },
                                 [this] {
                                     released = true;
                                     callsAtRelease = engine->calls().size();
                                     if (onRelease)
                                         onRelease();
                                 });
    }
    ~EngineLease() { SuiteEngineLink::replace({}, {}); }

    bool isReleased() const { return released; }
    // Calls the engine received after it was released.
    QStringList callsAfterRelease() const
    {
        const auto all = FakeEngine::describe(engine->calls());
        return released ? all.mid(callsAtRelease) : QStringList();
    }

private:
    FakeEngine *engine;
    std::function<void()> onRelease;
    bool released = false;
    qsizetype callsAtRelease = 0;
};

// Whether `focus`, which has the keyboard focus, shows it on screen: it lies inside its window,
// at least half drawn, and it looks different once the focus has gone from it.
inline bool focusShows(QWidget *focus)
{
    QWidget *window = focus->window();
    const QRect seen = focus->visibleRegion().boundingRect();
    if (!focus->isVisible() || seen.width() * 2 < focus->width()
        || seen.height() * 2 < focus->height())
        return false;
    const QRect inWindow(focus->mapTo(window, QPoint(0, 0)), focus->size());
    if (!window->rect().contains(inWindow))
        return false;
    const QImage focused = window->grab(inWindow).toImage();
    focus->clearFocus();
    const QImage plain = window->grab(inWindow).toImage();
    focus->setFocus(Qt::TabFocusReason);
    return focused != plain;
}

namespace Detail {
inline QString describeAccessible(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    QString owner = object ? object->objectName() : QString();
    if (object && owner.isEmpty())
        owner = QString::fromLatin1(object->metaObject()->className());
    if (object && object->parent())
        owner += QStringLiteral(" of ") + object->parent()->objectName();
    for (QAccessibleInterface *up = iface->parent(); owner.isEmpty() && up; up = up->parent()) {
        if (up->object() && !up->object()->objectName().isEmpty())
            owner = QStringLiteral("in ") + up->object()->objectName();
    }
    const char *role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role());
    return QStringLiteral("%1 %2 \"%3\"")
            .arg(QString::fromLatin1(role ? role : "?"), owner, iface->text(QAccessible::Name));
}

// What a control shows as its value: a combo box's current item, a field's text, a spin box's
// number; empty for other controls.
inline QString currentValue(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    if (auto *combo = qobject_cast<QComboBox *>(object))
        return combo->currentText();
    if (auto *edit = qobject_cast<QLineEdit *>(object))
        return edit->text();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(object))
        return spin->text();
    return QString();
}

// The name a screen reader reads for `iface`: its own, unless that is empty or no more than its
// value (as a combo box's is, here), when it is the text of the label that labels it (a label's
// buddy), as it reads without the spaces round it. Empty when neither says what the control is.
inline QString nameRead(QAccessibleInterface *iface)
{
    const QString name = iface->text(QAccessible::Name);
    if (!name.isEmpty() && name != currentValue(iface))
        return name;
    const auto labels = iface->relations(QAccessible::Label);
    for (const auto &label : labels) {
        const QString text = label.first->text(QAccessible::Name).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// Whether a screen reader reads a name for `iface` that is more than its value, without spaces
// round it, and the checked state of the control.
inline bool namedAsShown(QAccessibleInterface *iface)
{
    const QString name = nameRead(iface);
    if (name.isEmpty() || name != name.trimmed())
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(iface->object())) {
        const QAccessible::State state = iface->state();
        if (button->isCheckable()
            && (!state.checkable || bool(state.checked) != button->isChecked()))
            return false;
    }
    return true;
}

// Whether the current row of the table `iface` (its first row when none is current) reads as a
// row: its first cell's name holds the text of every shown cell of the row. Empty when so, or
// when the table has no rows; else what the row reads.
inline QString rowReadOnlyInPart(QAccessibleInterface *iface)
{
    QAccessibleTableInterface *table = iface->tableInterface();
    auto *view = qobject_cast<QTableView *>(iface->object());
    if (!table || !view || !view->model() || table->rowCount() == 0 || table->columnCount() == 0)
        return QString();
    const int row = qMax(0, view->currentIndex().row());
    QAccessibleInterface *first = table->cellAt(row, 0);
    if (!first)
        return QStringLiteral("no first cell");
    const QString reads = first->text(QAccessible::Name);
    for (int column = 1; column < table->columnCount(); ++column) {
        if (view->isColumnHidden(column))
            continue;
        QAccessibleInterface *cell = table->cellAt(row, column);
        const QString text = cell ? cell->text(QAccessible::Name) : QString();
        if (!text.isEmpty() && !reads.contains(text))
            return QStringLiteral("row %1 reads \"%2\", not \"%3\"").arg(row).arg(reads, text);
    }
    return QString();
}

inline void collectUnnamed(QAccessibleInterface *iface, QSet<QAccessibleInterface *> &seen,
                           QStringList &faults)
{
    if (!iface || !iface->isValid() || seen.contains(iface))
        return;
    seen.insert(iface);
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    // A widget that hands its focus on is not where the keys go.
    auto *widget = qobject_cast<QWidget *>(iface->object());
    const bool handsOn = widget && widget->focusProxy();
    if (state.focusable && !state.disabled && !handsOn && !namedAsShown(iface))
        faults << describeAccessible(iface);
    // A table's cells are read by its rows.
    if (iface->tableInterface()) {
        const QString row = rowReadOnlyInPart(iface);
        if (!row.isEmpty())
            faults << describeAccessible(iface) + QStringLiteral(": ") + row;
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), seen, faults);
}
} // namespace Detail

// What a screen reader cannot name among the controls of `window` that the keys reach: every
// focusable object of its accessibility tree, and every widget of its Tab chain (the rows a list
// draws as widgets among them), that has no name, a name that is only its value, a name with
// spaces round it, or a checked state other than the control's, and every table whose row reads
// less than the row: "<role> <object name> \"<name>\"" for each.
inline QStringList unnamedControls(QWidget *window)
{
    QStringList faults;
    QSet<QAccessibleInterface *> seen;
    Detail::collectUnnamed(QAccessible::queryAccessibleInterface(window), seen, faults);
    QWidget *widget = window;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
            if (iface && !seen.contains(iface) && !Detail::namedAsShown(iface))
                faults << Detail::describeAccessible(iface);
        }
        widget = widget->nextInFocusChain();
    } while (widget && widget != window);
    faults.removeDuplicates();
    return faults;
}

} // namespace SuiteTestHarness

// QTEST_MAIN with the environment prepared before the application object exists.
#define SUITE_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char **argv)                                                             \
    {                                                                                           \
        SuiteTestHarness::prepareEnvironment();                                                 \
        QApplication app(argc, argv);                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                \
        TestClass test;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                              \
        return QTest::qExec(&test, argc, argv);                                                 \
    }

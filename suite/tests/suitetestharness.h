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
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMultiHash>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <vector>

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

namespace Detail {
// The title a label gives what it labels: its text as it shows (a label with a buddy takes "&"
// as the mark of its shortcut key) without a closing colon and the spaces round it ("Tx &Power: "
// gives "Tx Power"); empty for a label of no text.
inline QString titleOf(const QLabel *label)
{
    QString title = label->text();
    if (label->buddy())
        title.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    title = title.trimmed();
    if (title.endsWith(QLatin1Char(':')))
        title.chop(1);
    return title.trimmed();
}

inline QString describeWidget(QWidget *widget)
{
    return Detail::describeAccessible(QAccessible::queryAccessibleInterface(widget));
}

// Whether the Tab key stops at `widget` in `window` as Qt's focus chain has it.
inline bool isTabStop(QWidget *widget, QWidget *window)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()
            && widget->isVisibleTo(window) && widget->isEnabled() && window->isAncestorOf(widget);
}

// The widgets of the layout `layout` and of its nested layouts.
inline QList<QWidget *> widgetsOf(QLayout *layout)
{
    QList<QWidget *> widgets;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget())
            widgets << item->widget();
        else if (item->layout())
            widgets << widgetsOf(item->layout());
    }
    return widgets;
}

// The controls a form row's field holds that the keys reach: the field itself, or what it holds.
inline QList<QWidget *> controlsOfField(QLayoutItem *field, QWidget *window)
{
    QList<QWidget *> holders;
    if (field->widget())
        holders << field->widget();
    else if (field->layout())
        holders << widgetsOf(field->layout());
    QList<QWidget *> controls;
    for (QWidget *holder : std::as_const(holders)) {
        if (isTabStop(holder, window)) {
            controls << holder;
            continue;
        }
        for (QWidget *inside : holder->findChildren<QWidget *>()) {
            if (isTabStop(inside, window))
                controls << inside;
        }
    }
    return controls;
}

// The labels of the controls below `root`, shown, that the keys reach: the label whose buddy a
// control is, and the label of the form row that holds it.
inline QMultiHash<QWidget *, QLabel *> labelsOfControls(QWidget *root)
{
    QWidget *window = root->window();
    QMultiHash<QWidget *, QLabel *> labels;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->buddy() && label->isVisibleTo(window) && isTabStop(label->buddy(), window)
            && !titleOf(label).isEmpty())
            labels.insert(label->buddy(), label);
    }
    for (QFormLayout *form : root->findChildren<QFormLayout *>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem *fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto *label = labelItem ? qobject_cast<QLabel *>(labelItem->widget()) : nullptr;
            if (!label || !fieldItem || !label->isVisibleTo(window) || titleOf(label).isEmpty())
                continue;
            for (QWidget *control : controlsOfField(fieldItem, window)) {
                if (!labels.contains(control, label))
                    labels.insert(control, label);
            }
        }
    }
    return labels;
}

// Whether `a` is read before `b` on screen: on an earlier line, or on the same line further left.
// Two rectangles share a line when their heights overlap.
inline bool readBefore(const QRect &a, const QRect &b)
{
    const bool sameLine = a.top() < b.top() + b.height() && b.top() < a.top() + a.height();
    if (sameLine)
        return a.left() + a.width() <= b.left();
    return a.top() + a.height() <= b.top();
}

// Where `widget` lies in its window.
inline QRect placed(QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Whether the eye reads `a` before `b`: compared as the widgets that hold them side by side in
// their nearest common holder, so that what a frame or a button box groups is read together.
inline bool readBeforeInItsGroup(QWidget *a, QWidget *b)
{
    QWidget *common = a->parentWidget();
    while (common && !common->isAncestorOf(b))
        common = common->parentWidget();
    const auto outer = [common](QWidget *widget) {
        while (common && widget->parentWidget() && widget->parentWidget() != common)
            widget = widget->parentWidget();
        return widget->parentWidget() == common ? widget : nullptr;
    };
    QWidget *outerA = outer(a);
    QWidget *outerB = outer(b);
    if (!outerA || !outerB || outerA == outerB)
        return readBefore(placed(a), placed(b));
    return readBefore(placed(outerA), placed(outerB));
}
} // namespace Detail

// The controls below `root` the Tab key stops at, in the order it stops at them.
inline QList<QWidget *> tabStops(QWidget *root)
{
    QWidget *window = root->window();
    QList<QWidget *> stops;
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if ((widget == root || root->isAncestorOf(widget)) && Detail::isTabStop(widget, window)
            && !stops.contains(widget))
            stops << widget;
    }
    return stops;
}

// Where the names a screen reader reads for the controls of `root` are not their labels': a
// control whose name does not hold the title of the label it is the buddy of, or of the label of
// its form row; and two controls of one name where their labels do not read alike.
inline QStringList namesNotTheirLabels(QWidget *root)
{
    QStringList faults;
    const QMultiHash<QWidget *, QLabel *> labels = Detail::labelsOfControls(root);
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        const QString title = Detail::titleOf(it.value());
        const QString name =
                Detail::nameRead(QAccessible::queryAccessibleInterface(it.key()));
        if (!name.contains(title))
            faults << QStringLiteral("%1 not named by its label \"%2\"")
                              .arg(Detail::describeWidget(it.key()), title);
    }
    QMultiHash<QString, QWidget *> byName;
    const QList<QWidget *> controls = tabStops(root);
    for (QWidget *control : controls) {
        const QString name = Detail::nameRead(QAccessible::queryAccessibleInterface(control));
        // A tab bar reads the tab it shows, whose page's controls may be named after it.
        if (!name.isEmpty() && !qobject_cast<QTabBar *>(control))
            byName.insert(name, control);
    }
    const auto labelTitles = [&labels](QWidget *control) {
        QStringList titles;
        for (QLabel *label : labels.values(control))
            titles << Detail::titleOf(label);
        titles.sort();
        return titles;
    };
    for (const QString &name : byName.uniqueKeys()) {
        const QList<QWidget *> alike = byName.values(name);
        if (alike.size() < 2)
            continue;
        const QStringList titles = labelTitles(alike.first());
        bool labelledAlike = !titles.isEmpty();
        for (QWidget *control : alike)
            labelledAlike = labelledAlike && labelTitles(control) == titles;
        if (labelledAlike)
            continue;
        QStringList which;
        for (QWidget *control : alike)
            which << Detail::describeWidget(control);
        which.sort();
        faults << QStringLiteral("%1 controls read \"%2\": %3")
                          .arg(alike.size())
                          .arg(name, which.join(QStringLiteral(", ")));
    }
    return faults;
}

// Where Tab leaves the screen's order among the controls of `root` (top to bottom, and left to
// right along a line): each step to a control read before the one the focus comes from, but for
// the one step back from the last control to the first that closes the round.
inline QStringList tabOrderAgainstTheScreen(QWidget *root)
{
    const QList<QWidget *> stops = tabStops(root);
    QStringList backwards;
    for (qsizetype i = 0; i < stops.size() && stops.size() > 1; ++i) {
        QWidget *from = stops.at(i);
        QWidget *to = stops.at((i + 1) % stops.size());
        if (Detail::readBeforeInItsGroup(to, from)) {
            const auto where = [](QWidget *widget) {
                const QRect r = Detail::placed(widget);
                return QStringLiteral("%1 at %2,%3 %4x%5")
                        .arg(Detail::describeWidget(widget))
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height());
            };
            backwards << QStringLiteral("Tab goes from %1 back to %2").arg(where(from), where(to));
        }
    }
    if (backwards.size() <= 1)
        return QStringList();
    QStringList order;
    for (QWidget *stop : stops)
        order << stop->objectName();
    backwards << QStringLiteral("Tab order: ") + order.join(QStringLiteral(", "));
    return backwards;
}

// Turns on, below `root`, what enables further controls: each check box that enables a control
// when checked, and each combo box beside a disabled control at the entry that enables the most.
// Everything goes back as it was when the object goes.
class FieldsEnabled
{
public:
    explicit FieldsEnabled(QWidget *root)
    {
        QWidget *window = root->window();
        const auto disabledCount = [root, window] {
            int count = 0;
            for (QWidget *widget : root->findChildren<QWidget *>()) {
                if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(window)
                    && !widget->isEnabled())
                    ++count;
            }
            return count;
        };
        for (QCheckBox *box : root->findChildren<QCheckBox *>()) {
            if (!box->isVisibleTo(window) || !box->isEnabled() || box->isChecked())
                continue;
            const int before = disabledCount();
            box->setChecked(true);
            if (disabledCount() < before)
                undo.emplace_back([box = QPointer<QCheckBox>(box)] {
                    if (box)
                        box->setChecked(false);
                });
            else
                box->setChecked(false);
        }
        for (QComboBox *combo : root->findChildren<QComboBox *>()) {
            if (!combo->isVisibleTo(window) || !combo->isEnabled() || combo->count() < 2)
                continue;
            bool besideDisabled = false;
            for (QWidget *sibling : combo->parentWidget()->findChildren<QWidget *>()) {
                besideDisabled = besideDisabled
                        || ((sibling->focusPolicy() & Qt::TabFocus) && !sibling->isEnabled()
                            && sibling->isVisibleTo(window));
            }
            if (!besideDisabled)
                continue;
            const int shown = combo->currentIndex();
            int best = shown;
            int fewest = disabledCount();
            for (int entry = 0; entry < combo->count(); ++entry) {
                combo->setCurrentIndex(entry);
                if (disabledCount() < fewest) {
                    fewest = disabledCount();
                    best = entry;
                }
            }
            combo->setCurrentIndex(best);
            if (best != shown)
                undo.emplace_back([combo = QPointer<QComboBox>(combo), shown] {
                    if (combo)
                        combo->setCurrentIndex(shown);
                });
        }
    }
    ~FieldsEnabled()
    {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
    }
    FieldsEnabled(const FieldsEnabled &) = delete;
    FieldsEnabled &operator=(const FieldsEnabled &) = delete;

private:
    std::vector<std::function<void()>> undo;
};

// The bytes of every file below `folder` by their paths, to see that nothing was written.
inline QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        files.insert(file.fileName(),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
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

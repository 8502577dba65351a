/*
 * Gathers separate helpers for program files, network addresses, window state and widgets.
 * GetFileVersion scans a file in overlapping chunks for the version marker, and GetMyIpAddress
 * copies Qt's interfaces into plain entries from which ChooseIpAddress picks one. The labelling
 * helpers form a chain: NameFieldsByTheirLabels walks the rows of forms, LabelRow collects the
 * controls of a field, and labelControls makes the first one the label's buddy and gives each an
 * accessible name.
 */
#include "utilsmisc.h"

#include "utilslogging.h"
#include "utilssingleinstance.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

namespace {

// The build writes this marker, followed by four dot-separated numbers, into every deliverable.
// The marker is assembled at run time so that this library's own copy of the search text is not
// itself a marker.
QByteArray fileVersionMarker()
{
    return QByteArray("BRISKTAP_FILE_") + QByteArray("VERSION=");
}

// Program files are a few megabytes; the scan stops well above that.
constexpr qint64 kMaxScannedBytes = 256 * 1024 * 1024;
constexpr qint64 kChunkBytes = 1024 * 1024;
// Four numbers of five digits with three dots take 23 bytes; 27 also keeps the character after
// them in view, which versionAfterMarker has to check.
constexpr int kMaxVersionTextBytes = 4 * 6 + 3;

QString versionAfterMarker(const QByteArray &tail)
{
    static const QRegularExpression version(
            QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})(?!\\d)"));
    const QRegularExpressionMatch m = version.match(QString::fromLatin1(tail));
    return m.hasMatch() ? m.captured(0) : QString();
}

// Looks among the layout's own items first, then in each nested layout, and stops at the first
// that held the placeholder. The returned item belongs to the caller; null means the placeholder
// was not found.
QLayoutItem *takeFromLayout(QLayout *layout, QWidget *placeholder, QWidget *replacement)
{
    if (QLayoutItem *old
        = layout->replaceWidget(placeholder, replacement, Qt::FindDirectChildrenOnly))
        return old;
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout *child = layout->itemAt(i)->layout()) {
            if (QLayoutItem *old = takeFromLayout(child, placeholder, replacement))
                return old;
        }
    }
    return nullptr;
}

} // namespace

QString UtilsMisc::GetFileVersion(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(utilsCategory) << "error in GetFileVersionInfo: " << file.errorString();
        return {};
    }
    const QByteArray marker = fileVersionMarker();
    // Consecutive chunks overlap by the marker and its longest version text, so a marker across
    // a chunk border is still found whole.
    const qint64 overlap = marker.size() + kMaxVersionTextBytes;
    QByteArray window;
    qint64 scanned = 0;
    while (scanned < kMaxScannedBytes) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        scanned += chunk.size();
        // The marker is 22 bytes long, so the last 49 bytes are carried over. A marker with fewer
        // than 27 bytes after it starts within them and is found again, with the rest of its text,
        // in the next round.
        window = window.right(overlap) + chunk;
        // At the end of the file no more bytes can come, so a short version text is matched as it
        // stands.
        const bool atEnd = file.atEnd();
        qsizetype from = 0;
        while ((from = window.indexOf(marker, from)) >= 0) {
            const qsizetype textStart = from + marker.size();
            if (!atEnd && window.size() - textStart < kMaxVersionTextBytes)
                break; // complete it with the next chunk
            const QString version = versionAfterMarker(window.mid(textStart, kMaxVersionTextBytes));
            if (!version.isEmpty())
                return version;
            // A marker without a valid version after it is passed over, and the search goes on
            // behind it.
            from = textStart;
        }
        if (atEnd)
            break;
    }
    qCDebug(utilsCategory) << "error in VerQueryValue";
    return {};
}

QString UtilsMisc::ChooseIpAddress(const QList<NetworkInterfaceEntry> &interfaces)
{
    const QHostAddress localHost(QHostAddress::LocalHost);
    for (const NetworkInterfaceEntry &entry : interfaces) {
        if (!entry.running || entry.loopback)
            continue;
        for (const QHostAddress &address : entry.addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && address != localHost)
                return address.toString();
        }
    }
    return QStringLiteral("0.0.0.0");
}

QString UtilsMisc::GetMyIpAddress()
{
    QList<NetworkInterfaceEntry> entries;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : all) {
        NetworkInterfaceEntry entry;
        entry.running = interface.flags().testFlag(QNetworkInterface::IsRunning);
        entry.loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        const QList<QNetworkAddressEntry> addresses = interface.addressEntries();
        for (const QNetworkAddressEntry &address : addresses)
            entry.addresses.append(address.ip());
        entries.append(entry);
    }
    return ChooseIpAddress(entries);
}

void UtilsMisc::SaveMainWindowState(QMainWindow *window)
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->setValue(QStringLiteral("window_geometry"), window->saveGeometry());
    // The version number 0 has to equal the one given to restoreState, which refuses a state saved
    // under another number.
    settings->setValue(QStringLiteral("window_state"), window->saveState(0));
    UtilsSingleInstance::saveSettings(*settings);
}

void UtilsMisc::RestoreMainWindowState(QMainWindow *window)
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    // Before anything has been saved, both values are empty byte arrays; the window refuses them
    // and keeps its present geometry and state.
    window->restoreGeometry(settings->value(QStringLiteral("window_geometry")).toByteArray());
    window->restoreState(settings->value(QStringLiteral("window_state")).toByteArray(), 0);
}

void UtilsMisc::SetProperty(QWidget *widget, const char *name, const QVariant &value)
{
    widget->setProperty(name, value);
    // Style sheet rules that select on a property are not evaluated again when the property
    // changes; taking the style off and putting it back forces that.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// On success the placeholder is deleted and must not be used afterwards. If its parent has no
// layout, or the layout does not hold it, it stays and nothing is swapped.
void UtilsMisc::ReplaceWidgets(QWidget *placeholder, QWidget *replacement)
{
    QWidget *parent = placeholder->parentWidget();
    if (!parent || !parent->layout())
        return;
    replacement->setSizePolicy(placeholder->sizePolicy());
    replacement->setMaximumSize(placeholder->maximumSize());
    replacement->setMinimumSize(placeholder->minimumSize());
    // The control before the placeholder in the Tab order, which the replacement follows.
    QWidget *before = placeholder->previousInFocusChain();
    // The focus chain is a ring, so the walk ends at the placeholder itself when no other widget
    // in it takes the focus; then no Tab order is set below.
    while (before != placeholder && before->focusPolicy() == Qt::NoFocus)
        before = before->previousInFocusChain();
    QLayoutItem *old = takeFromLayout(parent->layout(), placeholder, replacement);
    if (!old)
        return;
    // setTabOrder needs both widgets in one window, and a placeholder that took no focus had no
    // Tab position to hand on.
    if (placeholder->focusPolicy() != Qt::NoFocus && before != placeholder
        && before->window() == replacement->window())
        QWidget::setTabOrder(before, replacement);
    if (replacement->accessibleName().isEmpty())
        replacement->setAccessibleName(placeholder->accessibleName());
    // Done while the placeholder still exists, as deleting it would clear the buddy of these
    // labels.
    for (QLabel *label : placeholder->window()->findChildren<QLabel *>()) {
        if (label->buddy() == placeholder)
            label->setBuddy(replacement);
    }
    // A layout item does not own its widget, so the two are deleted separately.
    delete placeholder;
    delete old;
}

void UtilsMisc::SetMaximumSize(const QSize &size, QWidget *widget)
{
    // Can only lower the maximum, and not below the minimum: with a minimum of 50 and a maximum of
    // 200, asking for 120 gives 120, 30 gives 50 and 300 leaves 200.
    widget->setMaximumSize(widget->maximumSize().boundedTo(size.expandedTo(widget->minimumSize())));
}

void UtilsMisc::SetMinimumSize(const QSize &size, QWidget *widget)
{
    // Can only raise the minimum, and not above the maximum: with the limits 50 and 200, asking
    // for 300 gives 200 and 20 leaves 50.
    widget->setMinimumSize(widget->minimumSize().expandedTo(size.boundedTo(widget->maximumSize())));
}

bool UtilsMisc::CheckIfFramelessUsed()
{
    return false;
}

void UtilsMisc::ShowAsPassword(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    // Only the spacing is the field's own: size and family still come from the theme.
    QFont font = field->font();
    // 100 would be the font's normal spacing; 65 draws the password characters closer together.
    font.setLetterSpacing(QFont::PercentageSpacing, 65);
    field->setFont(font);
}

namespace {
// A title as a name: "Baud Rate:" reads "Baud Rate".
QString nameOfTitle(const QString &title)
{
    // Trimmed again after the colon is gone, so "Rate :" gives "Rate" without the space.
    const QString name = title.trimmed();
    return name.endsWith(QLatin1Char(':')) ? name.chopped(1).trimmed() : name;
}

// Whether `label` takes "&" in its text as the mark of a shortcut key once it has a buddy.
bool marksShortcuts(const QLabel *label)
{
    return label->textFormat() == Qt::PlainText
            || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// The text `label` shows: with a buddy, "&" marks the shortcut key and "&&" shows one "&".
QString shownText(const QLabel *label)
{
    // "R&ate" reads "Rate" and "A&&B" reads "A&B": a match takes "&" with the character after it,
    // so the second "&" of a pair is not treated as another mark.
    QString text = label->text();
    if (label->buddy() && marksShortcuts(label))
        text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    return text;
}

// The controls a row's field is made of: the field itself when it takes the focus (a spin box
// with the line edit it hands the focus to among them), else the widgets inside it that do.
QList<QWidget *> controlsOf(QWidget *field)
{
    if (field->focusPolicy() != Qt::NoFocus)
        return {field};
    QList<QWidget *> controls;
    // The order of the children carries through to the result, where it decides which control
    // becomes the buddy and how parts are numbered.
    for (QObject *child : field->children()) {
        if (auto *inside = qobject_cast<QWidget *>(child); inside && !inside->isWindow())
            controls.append(controlsOf(inside));
    }
    return controls;
}

QList<QWidget *> controlsOf(QLayout *field)
{
    QList<QWidget *> controls;
    // Controls come in the order of the layout's items; a spacer is neither widget nor layout and
    // adds nothing.
    for (int i = 0; i < field->count(); ++i) {
        QLayoutItem *item = field->itemAt(i);
        if (item->widget())
            controls.append(controlsOf(item->widget()));
        else if (item->layout())
            controls.append(controlsOf(item->layout()));
    }
    return controls;
}

// The text a button or a link shows of its own (as a screen reader reads it, without the marks
// of shortcut keys and markup); empty for a control whose text is its value.
QString ownText(QWidget *control)
{
    // A name set earlier goes before the shown text, whatever kind of control it is.
    if (!control->accessibleName().isEmpty())
        return control->accessibleName();
    if (!qobject_cast<QAbstractButton *>(control) && !qobject_cast<QLabel *>(control))
        return QString();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

void labelControls(QLabel *label, const QList<QWidget *> &controls)
{
    if (controls.isEmpty())
        return;
    // The own texts are collected before any name is set: LabelControl and the loop below
    // overwrite the accessible names that ownText reads.
    QStringList own;
    for (QWidget *control : controls)
        own.append(ownText(control));
    UtilsMisc::LabelControl(label, controls.constFirst());
    // Still the title as first shown: any "&&" that LabelControl wrote reads as one "&" now that
    // the label has a buddy.
    const QString title = nameOfTitle(shownText(label));
    QWidget *holder = controls.constFirst()->parentWidget();
    // Several line edits side by side in one parent are parts of one value: four of them under
    // "Address" are named "Address, part 1 of 4" and so on.
    const bool parts = controls.size() > 1
            && std::all_of(controls.cbegin(), controls.cend(), [holder](QWidget *control) {
                   return qobject_cast<QLineEdit *>(control) && control->parentWidget() == holder;
               });
    for (qsizetype i = 0; i < controls.size(); ++i) {
        // Under the title "Port", a plain edit is named "Port" and a button "Refresh" becomes
        // "Port, Refresh", while a button "Port list" keeps its text, as the title is already in
        // it.
        QString name = title;
        if (parts)
            name = QStringLiteral("%1, part %2 of %3").arg(title).arg(i + 1).arg(controls.size());
        else if (own.at(i).startsWith(title))
            name = own.at(i);
        else if (!own.at(i).isEmpty())
            name = QStringLiteral("%1, %2").arg(title, own.at(i));
        UtilsMisc::SetAccessibleName(controls.at(i), name);
    }
}
} // namespace

void UtilsMisc::SetAccessibleName(QWidget *control, const QString &title)
{
    const QString name = nameOfTitle(title);
    control->setAccessibleName(name);
    // The line edit inside a spin box is a widget with an accessible name of its own, so it is
    // given the same one.
    if (qobject_cast<QAbstractSpinBox *>(control)) {
        if (auto *edit = control->findChild<QLineEdit *>())
            edit->setAccessibleName(name);
    }
}

void UtilsMisc::LabelControl(QLabel *label, QWidget *control)
{
    // Read before the text and the buddy change, since both affect how "&" is shown.
    const QString shown = shownText(label);
    // Without a buddy "R&D" is shown as written; with one it would turn into "RD" with a shortcut
    // on D. Doubling the "&" keeps the look, and a label that already has a buddy is left alone,
    // so a second call does not double it again.
    if (!label->buddy() && marksShortcuts(label) && label->text().contains(QLatin1Char('&')))
        label->setText(label->text().replace(QLatin1Char('&'), QStringLiteral("&&")));
    label->setBuddy(control);
    SetAccessibleName(control, shown);
}

void UtilsMisc::LabelRow(QLabel *label, QWidget *field)
{
    labelControls(label, controlsOf(field));
}

void UtilsMisc::LabelRow(QLabel *label, QLayout *field)
{
    labelControls(label, controlsOf(field));
}

void UtilsMisc::NameFieldsByTheirLabels(QWidget *root)
{
    // Forms nested deeper inside root are found as well. A row without a QLabel in its label
    // place, or without a field, is passed over.
    for (QFormLayout *form : root->findChildren<QFormLayout *>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem *fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto *label = labelItem ? qobject_cast<QLabel *>(labelItem->widget()) : nullptr;
            if (!label || !fieldItem)
                continue;
            if (fieldItem->widget())
                LabelRow(label, fieldItem->widget());
            else if (fieldItem->layout())
                LabelRow(label, fieldItem->layout());
        }
    }
}

void UtilsMisc::NameTabsByTheirTexts(QTabWidget *tabs)
{
    // The names are copies of the texts at this moment, so a tab added or renamed later needs
    // another call.
    for (int i = 0; i < tabs->count(); ++i)
        tabs->tabBar()->setAccessibleTabName(i, tabs->tabText(i).trimmed());
}

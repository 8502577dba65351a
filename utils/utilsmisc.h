#pragma once

#include "brisktaputils_global.h"

#include <QHostAddress>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

class QLabel;
class QLayout;
class QLineEdit;
class QMainWindow;
class QTabWidget;
class QWidget;

// Stateless helpers shared by the windows of the front ends.
class BRISKTAP_UTILS_EXPORT UtilsMisc
{
public:
    // One network interface as far as the choice of the host's own address is concerned.
    struct NetworkInterfaceEntry
    {
        bool running = false;
        bool loopback = false;
        QList<QHostAddress> addresses;
    };

    UtilsMisc() = default;
    ~UtilsMisc() = default;

    // The file version embedded in a program file by the build ("a.b.c.d"); empty when the file
    // carries none.
    QString GetFileVersion(QString path);
    // The host's own IPv4 address, "0.0.0.0" when it has none.
    QString GetMyIpAddress();
    // The rule behind GetMyIpAddress: the first IPv4 address other than 127.0.0.1 of the first
    // running interface that is not a loopback one, in the order given.
    static QString ChooseIpAddress(const QList<NetworkInterfaceEntry> &interfaces);

    void SaveMainWindowState(QMainWindow *window);
    void RestoreMainWindowState(QMainWindow *window);
    void SetProperty(QWidget *widget, const char *name, const QVariant &value);
    // Puts `replacement` where `placeholder` was: in its layout, with its size limits, in its
    // place in the Tab order and under the labels whose buddy it was, with its name.
    void ReplaceWidgets(QWidget *placeholder, QWidget *replacement);
    // The maximum can only shrink and never falls below the minimum.
    void SetMaximumSize(const QSize &size, QWidget *widget);
    // The minimum can only grow and never rises above the maximum.
    void SetMinimumSize(const QSize &size, QWidget *widget);
    bool CheckIfFramelessUsed();

    // Hides what the field holds behind dots set closer than the font spaces its glyphs, so the
    // longest password a probe keeps (63 characters of a Wi-Fi key) shows whole in its field.
    static void ShowAsPassword(QLineEdit *field);

    // Gives `control` the name a screen reader reads for it: `title` (a field's "Baud Rate:")
    // without its colon and the spaces round it. A spin box's own line edit, which takes the
    // keys, gets the name as well.
    static void SetAccessibleName(QWidget *control, const QString &title);
    // Makes `label` the label of `control`: its buddy, by which a screen reader reads a combo
    // box, and its text (as SetAccessibleName gives it) the control's name, since a buddy names
    // only a control with the same parent widget as the label. The label shows its text as
    // before: an "&" in it stays a character, not the mark of a shortcut key.
    static void LabelControl(QLabel *label, QWidget *control);
    // Labels the controls of `field`, the field beside `label` in its row, by the label: the
    // first is its buddy (LabelControl). A control that shows no text of its own (a line edit, a
    // combo box, a switch) is named by the label's title alone, one with a text of its own (a
    // check box's "Enable", a link) by the title and its text ("Filter MAC, Enable"), and each of
    // the line edits a field is made of (an address's four numbers) by the title and its place
    // ("IP Address, part 1 of 4").
    static void LabelRow(QLabel *label, QWidget *field);
    static void LabelRow(QLabel *label, QLayout *field);
    // Labels each field of the form layouts below `root` by the label of its row (LabelRow).
    static void NameFieldsByTheirLabels(QWidget *root);
    // Names the tabs of `tabs` by their texts, without the spaces that pad them.
    static void NameTabsByTheirTexts(QTabWidget *tabs);
};

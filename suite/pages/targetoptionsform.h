#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QFormLayout;
class QLabel;
class TargetOptions;
class UtilsHelpContextMenu;

// Shows one option set of the engine as a titled form: a row per option with the option's name
// and a box of its values; a choice is written into the set at once. The set belongs to the
// engine, which replaces it on every new MCU: the form holds it by guarded pointer, so a choice
// made in the rows of a set that is gone changes nothing.
class TargetOptionsForm : public QWidget
{
    Q_OBJECT

public:
    explicit TargetOptionsForm(QWidget *parent = nullptr);

    void setLabelWidth(int width) { labelWidth = width; }
    int getLabelWidth() const { return labelWidth; }
    void setOptions(TargetOptions *set);
    // "brisktap_suite.htm#halt_on_connect" for "Halt on Connect".
    static QString helpAnchor(const QString &optionName);

public slots:
    void slotOptionsChanged(QString value);

private:
    void clearRows();
    void buildRows();

    QPointer<TargetOptions> options;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
    int labelWidth = 120;
    QLabel *label_optionsGroupName;
    QWidget *widget_optionsGroup;
    QFormLayout *formLayout;
};

/*
 * Builds a row of check boxes under an explanatory label and exposes their ticks through plain
 * getters and setters. The ticks are the only state: no choice is stored or applied here, so the
 * user of the widget loads the values first and reads them back afterwards.
 */
#include "targetswotracefilterwidget.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TargetSwoTraceFilterWidget::TargetSwoTraceFilterWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    labelInfo = new QLabel(this);
    labelInfo->setObjectName(QStringLiteral("label_info"));
    labelInfo->setText(tr("Define which types of messages will be displayed.\n"
                          "Define if port descriptor will be displayed."));
    layout->addWidget(labelInfo);

    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    checkBoxDefault = addBox("checkBox_default", "Default");
    checkBoxInfo = addBox("checkBox_info", "Info");
    checkBoxWarning = addBox("checkBox_warning", "Warning");
    checkBoxError = addBox("checkBox_error", "Error");
    // addBox only creates a box; its place in the row comes from the order used here.
    for (QCheckBox *box : {checkBoxDefault, checkBoxInfo, checkBoxWarning, checkBoxError})
        row->addWidget(box);
    // This stretch and the one after the line share the spare width equally, which keeps the line
    // midway between the message types and the port box.
    row->addStretch(1);
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::VLine);
    line->setProperty("frame-type", "line-vertical");
    line->setProperty("frame-border-color", "gray_level4");
    row->addWidget(line);
    row->addStretch(1);
    checkBoxPort = addBox("checkBox_port", "Port");
    row->addWidget(checkBoxPort);
}

// The box is owned by this widget, so nothing has to delete it. The object name stays fixed while
// the visible text goes through tr() and may change with the language.
QCheckBox *TargetSwoTraceFilterWidget::addBox(const char *objectName, const char *text)
{
    auto *box = new QCheckBox(tr(text), this);
    box->setObjectName(QLatin1String(objectName));
    // Neither a click nor Tab gives the box the keyboard focus.
    box->setFocusPolicy(Qt::NoFocus);
    box->setProperty("background-visible", false);
    return box;
}

bool TargetSwoTraceFilterWidget::getDefault() const { return checkBoxDefault->isChecked(); }
void TargetSwoTraceFilterWidget::setDefault(bool checked) { checkBoxDefault->setChecked(checked); }
bool TargetSwoTraceFilterWidget::getInfo() const { return checkBoxInfo->isChecked(); }
void TargetSwoTraceFilterWidget::setInfo(bool checked) { checkBoxInfo->setChecked(checked); }
bool TargetSwoTraceFilterWidget::getWarning() const { return checkBoxWarning->isChecked(); }
void TargetSwoTraceFilterWidget::setWarning(bool checked) { checkBoxWarning->setChecked(checked); }
bool TargetSwoTraceFilterWidget::getError() const { return checkBoxError->isChecked(); }
void TargetSwoTraceFilterWidget::setError(bool checked) { checkBoxError->setChecked(checked); }
bool TargetSwoTraceFilterWidget::getPort() const { return checkBoxPort->isChecked(); }
void TargetSwoTraceFilterWidget::setPort(bool checked) { checkBoxPort->setChecked(checked); }

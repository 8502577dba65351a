/*
 * Builds the breakpoint options form in code and answers what its inputs hold at the time of the
 * question. Nothing is stored apart from the inputs themselves: the type is the list index, and
 * the two numbers are parsed on each call. Text that does not parse is not reported, it reads as
 * 0. The form must be built before the slots are connected, as the connection goes by object name.
 */
#include "advancedbreakpointswidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A field read as a signed 16-bit decimal number, of which the low byte is passed on; text that
// is no such number gives 0.
uint8_t lowByteOfShort(const QLineEdit *field)
{
    bool ok = false;
    // "300" is 0x012C and gives 0x2C (44), "-1" gives 255; "40000" exceeds a short, so it gives 0,
    // as do "0x10" and an empty field.
    const short value = field->text().toShort(&ok, 10);
    return ok ? uint8_t(value & 0xFF) : 0;
}

} // namespace

AdvancedBreakpointsWidget::AdvancedBreakpointsWidget(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    buildForm();
    // Ties the clicked signal of the child named toolButton_done to on_toolButton_done_clicked();
    // a changed name on either side leaves DONE without effect.
    QMetaObject::connectSlotsByName(this);
}

void AdvancedBreakpointsWidget::buildForm()
{
    setObjectName(QStringLiteral("AdvancedBreakpointsWidget"));
    setWindowTitle(tr("Form"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame_main"));
    frame->setProperty("frame-border-color", QStringLiteral("gray_level41"));
    frame->setProperty("background-color", QStringLiteral("gray_level11"));
    outer->addWidget(frame);
    auto *form = new QFormLayout(frame);

    auto *typeLabel = new QLabel(tr("Bp Type"), frame);
    typeLabel->setObjectName(QStringLiteral("label_bpType"));
    comboBox_bpType = new QComboBox(frame);
    comboBox_bpType->setObjectName(QStringLiteral("comboBox_bpType"));
    // The order matters: getBreakpointType() returns the index, so an entry put in between shifts
    // the numbers of those after it.
    comboBox_bpType->addItems({tr("Address"), tr("Read"), tr("Read Specific"), tr("Write"),
                               tr("Write Specific"), tr("Sw Breakpoint")});
    form->addRow(typeLabel, comboBox_bpType);

    auto *dataLabel = new QLabel(tr("Data Value"), frame);
    dataLabel->setObjectName(QStringLiteral("label_dataValue"));
    lineEdit_dataValue = new QLineEdit(frame);
    lineEdit_dataValue->setObjectName(QStringLiteral("lineEdit_dataValue"));
    form->addRow(dataLabel, lineEdit_dataValue);

    auto *passLabel = new QLabel(tr("Pass Count"), frame);
    passLabel->setObjectName(QStringLiteral("label_passCount"));
    lineEdit_passCount = new QLineEdit(frame);
    lineEdit_passCount->setObjectName(QStringLiteral("lineEdit_passCount"));
    form->addRow(passLabel, lineEdit_passCount);

    toolButton_done = new QToolButton(frame);
    toolButton_done->setObjectName(QStringLiteral("toolButton_done"));
    toolButton_done->setText(tr("DONE"));
    form->addRow(toolButton_done);
}

int AdvancedBreakpointsWidget::getBreakpointType() const
{
    return comboBox_bpType->currentIndex();
}

uint8_t AdvancedBreakpointsWidget::getDataValue() const
{
    return lowByteOfShort(lineEdit_dataValue);
}

uint8_t AdvancedBreakpointsWidget::getPassCount() const
{
    return lowByteOfShort(lineEdit_passCount);
}

void AdvancedBreakpointsWidget::on_toolButton_done_clicked()
{
    hide();
}

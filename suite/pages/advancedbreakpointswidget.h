#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QToolButton;

// The breakpoint options of the debug test page: the type, data value and pass count handed with
// the next breakpoint. DONE only hides it, so the values stay for the next one.
class AdvancedBreakpointsWidget : public QDialog
{
    Q_OBJECT

public:
    explicit AdvancedBreakpointsWidget(QWidget *parent);

    // The index of the type box: 0 Address (the hardware breakpoint) to 5 Sw Breakpoint.
    int getBreakpointType() const;
    uint8_t getDataValue() const;
    uint8_t getPassCount() const;

public slots:
    void on_toolButton_done_clicked();

private:
    void buildForm();

    QComboBox *comboBox_bpType = nullptr;
    QLineEdit *lineEdit_dataValue = nullptr;
    QLineEdit *lineEdit_passCount = nullptr;
    QToolButton *toolButton_done = nullptr;
};

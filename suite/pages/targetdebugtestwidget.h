#pragma once

#include <QWidget>

#include <cstdint>

class AdvancedBreakpointsWidget;
class HalvaneInterface;
class QComboBox;
class QGridLayout;
class QFrame;
class QLineEdit;
class QScrollArea;
class QToolButton;
class UtilsLogger;

// A developer's page that drives the engine's debug operations by hand on the selected probe and
// target: connect in debug mode, debug id, run, step, halt, the core registers, memory of four
// kinds, and breakpoints. Every operation is a direct engine call on the GUI thread; outcomes
// are log lines or register fields. Reads are bounded, writes take only the bytes the user typed,
// failed reads never show as values, and hiding the page lets the target and the link go.
class TargetDebugTestWidget : public QWidget
{
    Q_OBJECT

public:
    // The largest read the page asks for at once.
    static constexpr quint64 kMaxReadBytes = 64 * 1024;

    explicit TargetDebugTestWidget(QWidget *parent);
    ~TargetDebugTestWidget() override;

    bool isConnected() const { return connected; }
    AdvancedBreakpointsWidget *breakpointOptions() const { return breakpointDialog; }
    void disableDebugControls();

public slots:
    void on_toolButton_connect_clicked();
    void on_toolButton_disconnect_clicked();
    void on_toolButton_readId_clicked();
    void on_toolButton_run_clicked();
    void on_toolButton_step_clicked();
    void on_toolButton_halt_clicked();
    void on_toolButton_read_core_clicked();
    void on_toolButton_read_mem_clicked();
    void on_toolButton_write_mem_clicked();
    void on_toolButton_bp_set_clicked();
    void on_toolButton_bp_clear_clicked();
    void on_toolButton_bp_advanced_clicked();
    void on_comboBox_readMemory_currentIndexChanged(int index);
    void on_comboBox_writeMemory_currentIndexChanged(int index);
    void slotMcuChanged(QString vendor, QString mcuName);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    // The register fields of a family, and how they are read.
    struct RegisterSet;
    static const RegisterSet &registerSetOf(int architecture);
    // Fills the register frame with the fields of `architecture`'s core: for ARM, dsPIC, RISC-V,
    // AVR and PIC32 the registers of the set the engine reads at once; for the others the block
    // read with register 0.
    void showRegisterFieldsOf(int architecture);
    // Makes the register frame as tall as its rows, up to kVisibleRegisterRows of them (more
    // scroll), and wide enough for them.
    void fitRegisterScroll();
    QList<QToolButton *> debugControls() const;
    QString programmingType() const;
    void setProgrammingType(const QString &value);
    void disconnectAll();
    void log(const QString &text, bool error = false);

    HalvaneInterface *engine = nullptr;
    AdvancedBreakpointsWidget *breakpointDialog = nullptr;
    bool connected = false;
    int readMemoryKind = 0;
    int writeMemoryKind = 0;
    QString savedProgrammingType;

    QFrame *frame_load_exec = nullptr;
    QComboBox *comboBox_readMemory = nullptr;
    QComboBox *comboBox_writeMemory = nullptr;
    UtilsLogger *logger = nullptr;
    QScrollArea *registerScroll = nullptr;
    QGridLayout *registerGrid = nullptr;
    QList<QLineEdit *> registerFields;
    const RegisterSet *shownRegisters = nullptr;
};

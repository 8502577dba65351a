#pragma once

#include "halvanetypes.h"
#include "utilsfocusreturn.h"

#include <QList>
#include <QPair>
#include <functional>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

class HalvaneInterface;
class QLabel;
class TargetDescriptor;
class TargetMemoryModel;
class TargetOptions;
class UtilsHalvaneStatus;
class UtilsHalvaneThread;
class UtilsHelpContextMenu;
class UtilsProgressBar;
class UtilsSourceFile;

namespace Ui {
class TargetProgrammingWidget;
}

// The programming page: writes the source image to the target, verifies, reads, erases,
// blank-checks, detects and resets it through its own engine runner, and shows the selected MCU,
// the source file, a log and the progress. It owns the suite's memory model.
//
// While a procedure runs the page is busy: it says so with SignalWidgetBusy, starts nothing
// else, and keeps a change of the source file for the end of the procedure, because the runner
// reads the source image on its own thread.
class TargetProgrammingWidget : public QWidget
{
    Q_OBJECT

public:
    TargetProgrammingWidget(QWidget *parent, HalvaneInterface *engine);
    ~TargetProgrammingWidget() override;

    TargetMemoryModel *getMemoryModel() const { return memoryModel; }
    // The page's own runner, whose reports come from the procedure's thread.
    const UtilsHalvaneThread *getRunner() const { return runner; }
    bool isBusy() const { return busy; }
    // The status of the procedure that completed last (0 before any).
    int lastStatus() const { return lastProcedureStatus; }

    // "128 kB" for 131072 bytes, "1.5 kB" for 1536: kilobytes with at most two decimals.
    static QString flashSizeText(quint64 bytes);

signals:
    void SignalWidgetBusy(bool busy);
    void SignalBrowseMcu(QWidget *widget);

public slots:
    void on_toolButton_write_clicked();
    void on_toolButton_verify_clicked();
    void on_toolButton_read_clicked();
    void on_toolButton_detect_clicked();
    void on_toolButton_erase_clicked();
    void on_toolButton_blank_clicked();
    void on_toolButton_reset_clicked();
    void on_toolButton_code_clicked();
    void on_toolButton_mcuName_clicked();
    void SlotShowContextMenu(const QPoint &position);
    void SlotFileChanged();
    void SlotEnableWriteVerifyButton(bool fileExist);
    // Puts why an MCU or a source file was refused into the page's log.
    void SlotShowRefusal(QString text);
    void SlotOptionsChanged(QString option, QString value);
    void SlotUpdateProgressbar(int percent);
    void SlotUpdateLog(QString message, LOGGER_MESSAGE_TYPE messageType = LOGGER_DEFAULT);
    void SlotProcedureCompleted(int status, QString errorMessage = QString());
    void SlotLoggerAnimationsCompleted();
    void SlotMcuChanged(QString vendor, QString mcuName);

private:
    using Start = std::function<int()>;

    // Goes busy, clears the log and starts the procedure; stays idle when the runner refuses.
    // `trigger`, the button pressed, has the focus again when the page is idle again.
    void runProcedure(QWidget *trigger, const Start &start);
    void endBusy();
    void placeProgressLabel();
    // A source or MCU change that waited for the images to come out of use.
    void applyPendingChanges();
    void updateButtons();
    // Loads a source file changed on disk again; true when the source can be written.
    bool sourceStillLoadable();

    Ui::TargetProgrammingWidget *ui;
    UtilsHalvaneThread *runner;
    UtilsHalvaneStatus *statusPresenter;
    HalvaneInterface *engine;
    UtilsFocusReturn focusReturn;
    QSharedPointer<TargetDescriptor> targetDescriptor;
    QPointer<UtilsSourceFile> sourceFile;
    TargetMemoryModel *memoryModel;
    UtilsProgressBar *progressBar;
    QLabel *progressLabel = nullptr;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
    QPointer<TargetOptions> connectionOptions;
    bool answer = false;
    bool busy = false;
    // The running procedure reads the target into the target image.
    bool readingTarget = false;
    int lastProcedureStatus = 0;
    // The running procedure has completed: a progress report queued before its end is stale.
    bool progressEnded = false;
    // An MCU has been reported, so the target operations have a target to work on.
    bool hasTarget = false;
    bool sourceValid = false;
    bool sourceChangePending = false;
    // The source problem the log shows last, so that a reload of the same file repeats nothing.
    QString shownSourceProblem;
    // Vendor and name of an MCU reported while a procedure ran.
    QPair<QString, QString> pendingMcu;
};

/*
 * Connects the page's buttons to an engine runner and keeps what is displayed in step with it. A
 * button slot checks its conditions and hands a start function to runProcedure, which marks the
 * page and the memory model as in use; progress, log lines and the completion come back as
 * signals, and endBusy releases everything once the log's animations are over. File and MCU
 * changes go through SlotFileChanged and SlotMcuChanged, which act at once or leave a note for
 * applyPendingChanges. Both paths meet in busy, hasTarget and sourceValid, from which
 * updateButtons derives what can be pressed.
 */
#include "targetprogrammingwidget.h"

#include "halvaneinterface.h"
#include "memorymanager.h"
#include "memoryviewdialog.h"
#include "sourcefilemenu.h"
#include "targetdescriptor.h"
#include "targetmemorymodel.h"
#include "targetoptionsconnection.h"
#include "themedicon.h"
#include "ui_targetprogrammingwidget.h"
#include "runners/utilshalvanestatus.h"
#include "runners/utilshalvanethread.h"
#include "utilshelpcontextmenu.h"
#include "utilsfocusreturn.h"
#include "utilsmisc.h"
#include "utilsprogressbar.h"
#include "utilssourcefile.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

namespace {
const char *const kHelpPage = "brisktap_suite.htm";
const QString kToolTipWrite = QStringLiteral("Program target");
const QString kToolTipVerify = QStringLiteral("Check if target write was successfull");
const QString kToolTipTooLarge = QStringLiteral("Source file exceeded flash size");
const QString kToolTipNotLoaded = QStringLiteral("Chosen source file can't be loaded");
} // namespace

TargetProgrammingWidget::TargetProgrammingWidget(QWidget *parent, HalvaneInterface *engine_)
    : QWidget(parent)
    , ui(new Ui::TargetProgrammingWidget)
    , engine(engine_)
    , focusReturn(this)
{
    // The on_..._clicked slots have no connect of their own here: setupUi connects them by name,
    // so renaming a button or its slot breaks the link without a compile error.
    ui->setupUi(this);
    setObjectName(QStringLiteral("Programming"));
    targetDescriptor = engine->GetTargetDescriptor();

    // Created without a parent, so the destructor decides when it goes: it has to outlive the
    // runner.
    memoryModel = new TargetMemoryModel(nullptr);
    // Another user's procedure (the quick toolbar's) may hold the images: apply what waited.
    connect(memoryModel, &TargetMemoryModel::signalInUseChanged, this, [this](bool inUse) {
        if (!inUse)
            applyPendingChanges();
    });
    runner = new UtilsHalvaneThread(engine);
    // Only a refused Wi-Fi link login asks for something (the link password); every other
    // failure is already in the log in red.
    statusPresenter = new UtilsHalvaneStatus(engine, UtilsHalvaneStatus::STATUS_FLAG_AUTH, nullptr);
    // Not queued a second time: the engine's reports already reach this thread queued, and
    // another hop would let the completion overtake them (the bar would never show a number).
    connect(runner, &UtilsHalvaneThread::SignalOperationProgress, this,
            &TargetProgrammingWidget::SlotUpdateProgressbar);
    connect(runner, &UtilsHalvaneThread::SignalOperationLogMessage, this,
            &TargetProgrammingWidget::SlotUpdateLog);
    connect(runner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &TargetProgrammingWidget::SlotProcedureCompleted);
    // The signal is looked up by name at run time because the interface type is not known to be a
    // QObject. With an engine that is none, no MCU report arrives and hasTarget stays false.
    if (auto *engineObject = dynamic_cast<QObject *>(engine))
        connect(engineObject, SIGNAL(SignalMcuChanged(QString, QString)), this,
                SLOT(SlotMcuChanged(QString, QString)));

    progressBar = new UtilsProgressBar(this);
    progressBar->setAnimationDuration(40);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    // The swap comes before placeProgressLabel, which looks for the new bar in its parent's
    // layout. The form's pointer is then cleared so that later code uses progressBar.
    UtilsMisc().ReplaceWidgets(ui->progressBar_tmpStatus, progressBar);
    ui->progressBar_tmpStatus = nullptr;
    placeProgressLabel();

    ui->utilsLogger_program->setLineAnimationDuration(200);

    ThemedIcon::apply(ui->toolButton_browse, QStringLiteral(":/images/source_file_light.svg"),
                      QStringLiteral(":/images/source_file_blue.svg"));
    sourceFile = UtilsSourceFile::createSourceFile(this);
    connect(ui->lineEdit_source, SIGNAL(customContextMenuRequested(const QPoint &)), this,
            SLOT(SlotShowContextMenu(const QPoint &)));
    connect(ui->toolButton_browse, &QToolButton::clicked, sourceFile.data(),
            &UtilsSourceFile::slotSearchFile);
    connect(sourceFile.data(), &UtilsSourceFile::signalFileChanged, this,
            &TargetProgrammingWidget::SlotFileChanged);

    // Each button is paired with the anchor of its section in the help page, for example
    // brisktap_suite.htm#write_button.
    const QList<QPair<QWidget *, const char *>> anchors = {
            {ui->toolButton_browse, "source"},        {ui->toolButton_detect, "detect_button"},
            {ui->toolButton_reset, "reset_button"},   {ui->toolButton_write, "write_button"},
            {ui->toolButton_verify, "verify_button"}, {ui->toolButton_read, "read_button"},
            {ui->toolButton_code, "flash_button"},    {ui->toolButton_erase, "erase_button"},
            {ui->toolButton_blank, "blank_button"}};
    for (const auto &anchor : anchors)
        helpMenus.append(new UtilsHelpContextMenu(
                anchor.first,
                QString::fromLatin1(kHelpPage) + QLatin1Char('#') + QLatin1String(anchor.second)));

    // No MCU has been reported yet, so this leaves only the browse and MCU name buttons enabled.
    updateButtons();
}

TargetProgrammingWidget::~TargetProgrammingWidget()
{
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        // The list holds guarded pointers: a menu that has already been destroyed reads as null
        // here and is skipped.
        if (menu)
            menu->deleteLater();
    }
    delete statusPresenter;
    // Waits for a procedure that still runs: it uses the images deleted below.
    delete runner;
    delete memoryModel;
    delete ui;
}

QString TargetProgrammingWidget::flashSizeText(quint64 bytes)
{
    // Two decimals are printed first and then trimmed in two steps. 10240 bytes give "10.00", then
    // "10.", then "10": the point stops the first expression from eating the zero of the 10, so
    // the order of the two removals matters. 0 bytes give "0 kB", and so do 4 bytes, which round
    // to "0.00".
    QString text = QString::number(double(bytes) / 1024.0, 'f', 2);
    text.remove(QRegularExpression(QStringLiteral("0+$")));
    text.remove(QRegularExpression(QStringLiteral("\\.$")));
    return text + QStringLiteral(" kB");
}

// Everything that marks the page as busy is in place before start() is called, so that a file or
// MCU change arriving from then on is put off instead of touching images the runner is using.
void TargetProgrammingWidget::runProcedure(QWidget *trigger, const Start &start)
{
    if (busy)
        return;
    // Has to come before updateButtons, which disables the pressed button and thereby takes the
    // focus from it.
    focusReturn.start(trigger);
    busy = true;
    // Opens the progress bar to reports again; the previous completion had closed it.
    progressEnded = false;
    memoryModel->setInUse(true);
    updateButtons();
    emit SignalWidgetBusy(true);
    ui->utilsLogger_program->clear();
    // Zero means that the procedure was started and that SlotProcedureCompleted will end the busy
    // state. Any other value is undone right here.
    if (start() != 0) {
        // The runner refused (it still runs a procedure of its own): nothing will complete.
        busy = false;
        // busy is already false at this point, because applyPendingChanges, which runs when the
        // model reports that it is free, returns early while it is set.
        memoryModel->setInUse(false);
        updateButtons();
        emit SignalWidgetBusy(false);
        focusReturn.end();
    }
}

bool TargetProgrammingWidget::sourceStillLoadable()
{
    // What the file holds now is written or compared, or why it cannot be is said: a change
    // the file watcher has not reported yet is loaded first.
    if (!busy && sourceFile)
        sourceFile->announceIfChangedOnDisk();
    // Read only after the announcement, since a reload through SlotFileChanged can change it.
    // While a procedure runs nothing is reloaded and the last known result is returned.
    return sourceValid;
}

void TargetProgrammingWidget::on_toolButton_write_clicked()
{
    if (!sourceStillLoadable())
        return;
    // Fetched after the check above, so that it is the image as the reload left it. The pointer
    // stays usable during the procedure because SlotFileChanged and SlotMcuChanged hold their
    // changes back meanwhile.
    MemoryManager *image = memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY);
    if (!image || !sourceValid)
        return;
    runProcedure(ui->toolButton_write, [this, image] { return runner->WriteTarget(image); });
}

void TargetProgrammingWidget::on_toolButton_verify_clicked()
{
    if (!sourceStillLoadable())
        return;
    MemoryManager *image = memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY);
    if (!image || !sourceValid)
        return;
    // The result goes into a member and not into a local variable, because the procedure is still
    // running when this slot returns. Detecting and blank-checking do the same.
    runProcedure(ui->toolButton_verify,
                 [this, image] { return runner->VerifyTarget(image, &answer); });
}

void TargetProgrammingWidget::on_toolButton_read_clicked()
{
    MemoryManager *image = memoryModel->getMemory(TargetMemoryModel::TARGET_MEMORY);
    if (!image)
        return;
    runProcedure(ui->toolButton_read, [this, image] {
        const int started = runner->ReadTarget(image);
        // Set only when the runner accepted the read. After a refusal the flag would otherwise
        // remain and make the completion of a later procedure, such as an erase, count as a read
        // result.
        readingTarget = started == 0;
        return started;
    });
}

void TargetProgrammingWidget::on_toolButton_detect_clicked()
{
    if (hasTarget)
        runProcedure(ui->toolButton_detect, [this] { return runner->DetectTarget(&answer); });
}

void TargetProgrammingWidget::on_toolButton_erase_clicked()
{
    // The slot is public and can be called while its button is disabled, hence the check. A
    // running procedure is caught by runProcedure.
    if (hasTarget)
        runProcedure(ui->toolButton_erase, [this] { return runner->EraseTargetMass(); });
}

void TargetProgrammingWidget::on_toolButton_blank_clicked()
{
    if (hasTarget)
        runProcedure(ui->toolButton_blank, [this] { return runner->CheckTargetBlank(&answer); });
}

void TargetProgrammingWidget::on_toolButton_reset_clicked()
{
    if (hasTarget)
        runProcedure(ui->toolButton_reset, [this] { return runner->ResetTarget(); });
}

void TargetProgrammingWidget::on_toolButton_code_clicked()
{
    auto *view = new MemoryViewDialog(this);
    connect(view, &MemoryViewDialog::signalLogMessage, this,
            &TargetProgrammingWidget::SlotUpdateLog);
    view->setMemoryModel(memoryModel);
    view->show();
}

void TargetProgrammingWidget::on_toolButton_mcuName_clicked()
{
    // The page opens no dialog itself. A newly chosen MCU reaches it through the engine's report
    // to SlotMcuChanged, not as an answer to this signal.
    emit SignalBrowseMcu(this);
}

void TargetProgrammingWidget::SlotShowContextMenu(const QPoint &position)
{
    // The source image is in use while a procedure runs.
    SourceFileMenu::exec(sourceFile, ui->lineEdit_source, position, !busy);
}

void TargetProgrammingWidget::SlotFileChanged()
{
    // A flag is enough as a note, because the path is read only when the change is applied: three
    // changes during one procedure lead to a single load of the file chosen last.
    if (busy || memoryModel->isInUse()) {
        // A runner reads the source image on its thread: the change waits for the completion.
        sourceChangePending = true;
        return;
    }
    sourceChangePending = false;
    const QString path = UtilsSourceFile::getAbsoluteFilePath();
    ui->lineEdit_source->setText(UtilsSourceFile::getFileName());
    ui->lineEdit_source->setToolTip(path);
    memoryModel->loadFile(TargetMemoryModel::SOURCE_MEMORY, path);
    const MemoryManager *image = memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY);
    // True means that a file is chosen and was loaded, not yet that it fits. Before the first MCU
    // there may be no image, which counts as not loaded.
    SlotEnableWriteVerifyButton(!path.isEmpty() && image && image->isSourceLoaded());
}

void TargetProgrammingWidget::SlotEnableWriteVerifyButton(bool fileExist)
{
    const MemoryManager *image = memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY);
    // Two conditions are kept apart: fileExist says the file was loaded, isBufferValid that its
    // content can be used with this flash. Loaded but invalid leads to the "exceeded flash size"
    // text below, not loaded to the "can't be loaded" text.
    sourceValid = fileExist && image && image->isBufferValid();
    if (sourceValid) {
        ui->toolButton_write->setToolTip(kToolTipWrite);
        ui->toolButton_verify->setToolTip(kToolTipVerify);
        // Forgetting the last problem after a good load lets the same problem be logged again if
        // it returns later.
        shownSourceProblem.clear();
    } else {
        // A file that was chosen but refused (damaged, or larger than the flash) says why.
        const QString path = UtilsSourceFile::getAbsoluteFilePath();
        const QString reason = image && !path.isEmpty() ? image->getLoadProblem() : QString();
        const QString title = fileExist ? kToolTipTooLarge : kToolTipNotLoaded;
        const QString tip = reason.isEmpty() ? title : title + QLatin1Char('\n') + reason;
        ui->toolButton_write->setToolTip(tip);
        ui->toolButton_verify->setToolTip(tip);
        const QString line = reason.isEmpty()
                ? QString()
                : QStringLiteral("%1: %2 (%3)").arg(UtilsSourceFile::getFileName(), title, reason);
        // The reason is part of the compared text, so the same file failing for a different reason
        // is logged again, while an identical failure is not.
        if (line != shownSourceProblem && !line.isEmpty())
            ui->utilsLogger_program->addMessage(line, LOGGER_ERROR);
        shownSourceProblem = line;
    }
    updateButtons();
}

void TargetProgrammingWidget::SlotShowRefusal(QString text)
{
    if (!text.isEmpty())
        ui->utilsLogger_program->addMessage(text, LOGGER_ERROR);
}

// Derives every button from the current flags, so it has to be called after any change of busy,
// hasTarget or sourceValid.
void TargetProgrammingWidget::updateButtons()
{
    const bool idle = !busy;
    const bool target = idle && hasTarget;
    ui->toolButton_write->setEnabled(target && sourceValid);
    ui->toolButton_verify->setEnabled(target && sourceValid);
    // Reading needs no source file, but it does need a target image to read into.
    ui->toolButton_read->setEnabled(
            target && memoryModel->getMemory(TargetMemoryModel::TARGET_MEMORY));
    ui->toolButton_detect->setEnabled(target);
    ui->toolButton_reset->setEnabled(target);
    ui->toolButton_erase->setEnabled(target);
    ui->toolButton_blank->setEnabled(target);
    ui->toolButton_code->setEnabled(target);
    // These two depend only on the page being idle, since they are the way to an MCU and a source
    // file in the first place.
    ui->toolButton_mcuName->setEnabled(idle);
    ui->toolButton_browse->setEnabled(idle);
}

// "Connection" and "Programming Type" share one label; SlotMcuChanged sets the title that goes
// with it. Options with other names are ignored.
void TargetProgrammingWidget::SlotOptionsChanged(QString option, QString value)
{
    if (option == QLatin1String("Speed"))
        ui->label_speed->setText(value);
    else if (option == QLatin1String("Protocol"))
        ui->label_protocol->setText(value);
    else if (option == QLatin1String("Reset Type"))
        ui->label_resetType->setText(value);
    else if (option == QLatin1String("Connection") || option == QLatin1String("Programming Type"))
        ui->label_connection->setText(value);
}

void TargetProgrammingWidget::SlotUpdateProgressbar(int percent)
{
    // The percentage is written on the bar while the engine reports one; a step without a
    // measure shows the bar busy and no number. A report that arrives after the operation
    // ended is stale.
    if (progressEnded)
        return;
    if (percent < 0) {
        progressBar->setRange(0, 0);
        progressBar->setValue(0);
        progressLabel->clear();
    } else {
        // Comes before setValue: after a step without a measure the range is still 0 to 0, which
        // has no room for a percentage.
        progressBar->setRange(0, 100);
        progressBar->setValue(percent);
        progressLabel->setText(QStringLiteral("%1%").arg(percent));
    }
}

void TargetProgrammingWidget::placeProgressLabel()
{
    // The bar is a few pixels high, too thin for a number: the percentage sits beside it, in a
    // box wide enough for "100%" so that the bar keeps its length.
    progressLabel = new QLabel(this);
    progressLabel->setObjectName(QStringLiteral("label_progress"));
    progressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressLabel->setMinimumWidth(
            QFontMetrics(progressLabel->font()).horizontalAdvance(QStringLiteral("100%")));
    // If the parent has no box layout, or the bar is not directly in it, the index is -1 and the
    // bar stays where it is. The label exists even then, so the progress slot can use it without a
    // check.
    auto *column = qobject_cast<QBoxLayout *>(progressBar->parentWidget()->layout());
    const int index = column ? column->indexOf(progressBar) : -1;
    if (index < 0)
        return;
    // The index was taken before the removal, so the new row lands exactly where the bar was.
    column->removeWidget(progressBar);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the bar all the width that the label does not need.
    row->addWidget(progressBar, 1, Qt::AlignVCenter);
    row->addWidget(progressLabel);
    column->insertLayout(index, row);
}

void TargetProgrammingWidget::SlotUpdateLog(QString message, LOGGER_MESSAGE_TYPE messageType)
{
    ui->utilsLogger_program->addMessage(message, messageType);
}

void TargetProgrammingWidget::SlotProcedureCompleted(int status, QString errorMessage)
{
    // Set first, so that reports still waiting in the event queue cannot move the bar any more.
    progressEnded = true;
    lastProcedureStatus = status;
    // The runner is done with the image: a failed read leaves nothing in it to pass for the
    // target's content.
    if (readingTarget) {
        readingTarget = false;
        memoryModel->setReadResult(status == 0);
    }
    statusPresenter->Start(status, errorMessage, ui->frame_main);
    // The page stays busy until the log has shown its last line, even though the runner has
    // finished.
    if (ui->utilsLogger_program->isAllAnimationsCompleted()) {
        endBusy();
    } else {
        // The unique connection keeps a second completion from adding another call of the slot;
        // endBusy removes it again.
        connect(ui->utilsLogger_program, SIGNAL(signalLoggerAnimationsCompleted()), this,
                SLOT(SlotLoggerAnimationsCompleted()), Qt::UniqueConnection);
    }
}

void TargetProgrammingWidget::SlotLoggerAnimationsCompleted()
{
    endBusy();
}

void TargetProgrammingWidget::endBusy()
{
    // Without this, the end of an animation during the next procedure would end that procedure's
    // busy state too early.
    disconnect(ui->utilsLogger_program, SIGNAL(signalLoggerAnimationsCompleted()), this,
               SLOT(SlotLoggerAnimationsCompleted()));
    if (!busy)
        return;
    // Cleared before the model is released and before applyPendingChanges, which does nothing
    // while it is set.
    busy = false;
    // Restores the normal range in case the last step had no measure and left the bar moving.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressLabel->clear();
    updateButtons();
    memoryModel->setInUse(false);
    applyPendingChanges();
    // Sent after the pending changes, so that a listener finds the page with its new MCU and
    // source already in place.
    emit SignalWidgetBusy(false);
    // The window has enabled the page again.
    focusReturn.end();
}

void TargetProgrammingWidget::applyPendingChanges()
{
    if (busy || memoryModel->isInUse())
        return;
    // The MCU goes first and alone: SlotMcuChanged calls SlotFileChanged itself, which also clears
    // sourceChangePending, so the file is loaded once and into the rebuilt images.
    if (!pendingMcu.second.isEmpty())
        SlotMcuChanged(pendingMcu.first, pendingMcu.second);
    else if (sourceChangePending)
        SlotFileChanged();
}

void TargetProgrammingWidget::SlotMcuChanged(QString vendor, QString mcuName)
{
    // Only the latest report is kept; an MCU reported earlier during the same procedure is
    // overwritten.
    if (busy || memoryModel->isInUse()) {
        // The images are in use on a procedure's thread; they are rebuilt after it.
        pendingMcu = {vendor, mcuName};
        return;
    }
    // applyPendingChanges passes the two halves of this very member, so the parameters have to
    // stay copies: taken by reference, they would be emptied here.
    pendingMcu = {};
    ui->toolButton_mcuName->setText(mcuName);
    ui->label_vendor->setText(vendor);

    targetDescriptor = engine->GetTargetDescriptor();
    // Changes of the previous MCU's options must no longer reach the labels. The pointer is
    // guarded, so options destroyed along with the old descriptor read as null. If the engine
    // hands out the same options again, this also prevents a double connection.
    if (connectionOptions)
        disconnect(connectionOptions, nullptr, this, nullptr);
    connectionOptions = targetDescriptor ? targetDescriptor->getConnectionOptions() : nullptr;
    if (connectionOptions)
        connect(connectionOptions, &TargetOptions::signalOptionChanged, this,
                &TargetProgrammingWidget::SlotOptionsChanged);

    memoryModel->rebuildForMcu(mcuName);
    MemoryManager *target = memoryModel->getMemory(TargetMemoryModel::TARGET_MEMORY);
    target->fillBuffersWithEmptyWords(false);
    target->setObjectName(QStringLiteral("Flash Data"));
    const MemorySection *code = target->getSection(CODE);
    // An MCU without a code section shows "0 kB".
    ui->label_flashSize->setText(flashSizeText(code ? code->getSize() : 0));
    memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY)
            ->setObjectName(QStringLiteral("File Data"));
    // Set by the first MCU report and not cleared afterwards.
    hasTarget = true;
    // The source has to be loaded again into the rebuilt image: a file that fitted the previous
    // MCU may be too large for this one, and the other way round.
    SlotFileChanged();

    if (connectionOptions) {
        // signalOptionChanged reports only later changes, so the starting values are read here.
        ui->label_speed->setText(connectionOptions->getStringValue(QStringLiteral("Speed")));
        ui->label_protocol->setText(connectionOptions->getStringValue(QStringLiteral("Protocol")));
        const QStringList available = connectionOptions->getAllAvailableOptions();
        // "Connection" takes precedence when an MCU offers both options, and the title changes
        // with the choice.
        if (available.contains(QStringLiteral("Connection"))) {
            ui->label_connection->setText(
                    connectionOptions->getStringValue(QStringLiteral("Connection")));
            ui->label_connectionTypeTitle->setText(QStringLiteral("Connection:"));
        } else if (available.contains(QStringLiteral("Programming Type"))) {
            ui->label_connection->setText(
                    connectionOptions->getStringValue(QStringLiteral("Programming Type")));
            ui->label_connectionTypeTitle->setText(QStringLiteral("Prog Type:"));
        }
        ui->label_resetTypeTitle->setText(QStringLiteral("Reset Type:"));
        const QString reset = connectionOptions->getStringValue(QStringLiteral("Reset Type"));
        // An MCU that gives no reset type is shown with "Hardware reset".
        ui->label_resetType->setText(reset.isEmpty() ? QStringLiteral("Hardware reset") : reset);
    }
    updateButtons();
}

/*
 * Slides a row of buttons open and shut and runs Write, Verify and Detect on one runner. A click
 * on Write or Verify passes sourceStillLoadable first; startOperation then marks the images in use
 * where needed, opens a dialog and starts the runner, and slotProcedureCompleted later takes the
 * mark back and presents a failure. `holdsImages` links these steps: it records that a
 * setInUse(true) still has to be undone, on completion, refusal or destruction. Signals of the
 * memory model and the source file refresh the buttons. Before the first opening the toolbar needs
 * setExpandedHeight, and setMemoryModel before its operation buttons can be enabled.
 */
#include "targettoolbarframe.h"

#include "memorymanager.h"
#include "sourcefilemenu.h"
#include "suiteenginelink.h"
#include "themedicon.h"
#include "utilsdialogprocessing.h"
#include "runners/utilshalvanestatus.h"
#include "runners/utilshalvanethread.h"
#include "utilshelpcontextmenu.h"
#include "utilssequentialanimation.h"
#include "utilssourcefile.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The two reasons a disabled Write or Verify button gives in its tooltip; slotMemoryModelChanged
// chooses between them.
const QString kNotLoaded = QStringLiteral("Source file not loaded");
const QString kTooLarge = QStringLiteral("Source file exceeded flash size");
} // namespace

// The order matters: buildForm creates the buttons that everything below uses, the runner exists
// before its signal is connected, and connectSlotsByName comes last because it looks for finished
// children by object name.
TargetToolbarFrame::TargetToolbarFrame(QWidget *parent)
    : QFrame(parent)
    , animations(new UtilsSequentialAnimation)
{
    buildForm();
    setMinimumHeight(0);
    widget_buttons->hide();

    buttonFade = new QGraphicsOpacityEffect;
    // Only while the buttons fade: an effect inside the toolbar's own drop shadow draws the
    // buttons out of place (down and right) whenever the window is drawn again after a dialog or
    // a new style.
    buttonFade->setEnabled(false);
    // The widget takes ownership of the effect, so the destructor does not delete it.
    widget_buttons->setGraphicsEffect(buttonFade);

    helpMenus << new UtilsHelpContextMenu(toolButton_sourceButton,
                                          QStringLiteral("brisktap_suite.htm#source"));
    helpMenus << new UtilsHelpContextMenu(toolButton_write,
                                          QStringLiteral("brisktap_suite.htm#write_button"));
    helpMenus << new UtilsHelpContextMenu(toolButton_verify,
                                          QStringLiteral("brisktap_suite.htm#verify_button"));
    helpMenus << new UtilsHelpContextMenu(toolButton_detect,
                                          QStringLiteral("brisktap_suite.htm#detect_button"));

    engine = SuiteEngineLink::acquire();
    runner = new UtilsHalvaneThread(engine);
    statusPresenter = new UtilsHalvaneStatus(engine, UtilsHalvaneStatus::STATUS_FLAG_AUTH, nullptr);
    // Connected once here, before a dialog connects to the same signal in openProcessingDialog. Qt
    // calls slots in the order of their connection, so the images are released and a failure is
    // presented before the dialog's own completion slot runs.
    connect(runner, SIGNAL(SignalProcedureCompleted(int, QString)), this,
            SLOT(slotProcedureCompleted(int, QString)));

    sourceFile = UtilsSourceFile::createSourceFile(this);
    toolButton_sourceButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolButton_sourceButton, &QWidget::customContextMenuRequested, this,
            &TargetToolbarFrame::slotShowContextMenu);
    if (sourceFile) {
        connect(toolButton_sourceButton, &QToolButton::clicked, sourceFile.data(),
                &UtilsSourceFile::slotSearchFile);
        connect(sourceFile.data(), &UtilsSourceFile::signalFileChanged, this,
                &TargetToolbarFrame::slotFileChanged);
    }
    // No signal has arrived yet at this point, so the first title and tooltip are set by a direct
    // call.
    slotFileChanged();

    dropShadow = new QGraphicsDropShadowEffect;
    dropShadow->setBlurRadius(25);
    dropShadow->setOffset(-2, -2);
    dropShadow->setColor(Qt::black);
    setGraphicsEffect(dropShadow);
    ThemedIcon::apply(toolButton_write, QStringLiteral(":/images/write_bin_to_target_light.svg"));
    ThemedIcon::apply(toolButton_verify, QStringLiteral(":/images/verify_light.svg"));
    // Connects the on_toolButton_..._clicked slots to the children of those names. Renaming a
    // button or its slot breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

TargetToolbarFrame::~TargetToolbarFrame()
{
    // The runner's destruction waits for a procedure still running.
    delete runner;
    // The completion slot may not have run for a procedure that was still going, so the mark is
    // taken back here. This has to follow the deletion of the runner, which may use the images
    // until then.
    if (holdsImages && memoryModel)
        memoryModel->setInUse(false);
    delete statusPresenter;
    for (const QPointer<UtilsHelpContextMenu> &menu : helpMenus)
        if (menu)
            menu->deleteLater();
    delete animations;
}

// Stacks three parts from top to bottom: the yellow line, a strip of 4 pixels and the content
// frame with the buttons. The object names are needed by connectSlotsByName, and they and the
// dynamic properties can be used as style sheet selectors.
void TargetToolbarFrame::buildForm()
{
    setObjectName(QStringLiteral("toolbar"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *lineRow = new QHBoxLayout;
    lineRow->setContentsMargins(0, 0, 0, 0);
    line_yellowTop = new QFrame(this);
    line_yellowTop->setObjectName(QStringLiteral("line_yellowTop"));
    line_yellowTop->setFrameShape(QFrame::HLine);
    line_yellowTop->setFrameShadow(QFrame::Sunken);
    line_yellowTop->setMaximumHeight(1);
    // The line shares its row with a stretch that takes the spare room, so its visible width
    // follows its minimum width. That is why the animations drive "minimumWidth": from 0 to 800 on
    // a toolbar 800 pixels wide.
    line_yellowTop->setMinimumWidth(0);
    line_yellowTop->setProperty("frame-border-color", "yellow");
    line_yellowTop->setProperty("frame-type", "line-horizontal");
    lineRow->addWidget(line_yellowTop);
    lineRow->addStretch(1);
    layout->addLayout(lineRow);

    widget_toolbarShadow = new QWidget(this);
    widget_toolbarShadow->setObjectName(QStringLiteral("widget_toolbarShadow"));
    widget_toolbarShadow->setFixedHeight(4);
    layout->addWidget(widget_toolbarShadow);

    frame_content = new QFrame(this);
    frame_content->setObjectName(QStringLiteral("frame_content"));
    frame_content->setFrameShape(QFrame::StyledPanel);
    frame_content->setFrameShadow(QFrame::Raised);
    auto *contentLayout = new QHBoxLayout(frame_content);
    contentLayout->setContentsMargins(6, 0, 6, 0);
    widget_buttons = new QWidget(frame_content);
    widget_buttons->setObjectName(QStringLiteral("widget_buttons"));
    auto *buttons = new QHBoxLayout(widget_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto makeButton = [this](const char *name, const QString &text, const QString &tip) {
        auto *button = new QToolButton(widget_buttons);
        button->setObjectName(QLatin1String(name));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(text);
        button->setToolTip(tip);
        return button;
    };
    toolButton_sourceButton = makeButton("toolButton_sourceButton", QString(),
                                         QStringLiteral("Browse source (Ctrl+O)"));
    // Keeps a long file name from pushing the other buttons out of the row.
    toolButton_sourceButton->setMaximumWidth(400);
    ThemedIcon::apply(toolButton_sourceButton, QStringLiteral(":/images/source_file_light.svg"));
    toolButton_write = makeButton("toolButton_write", QStringLiteral("Write"), kNotLoaded);
    toolButton_verify = makeButton("toolButton_verify", QStringLiteral("Verify"), kNotLoaded);
    toolButton_detect = makeButton("toolButton_detect", QStringLiteral("Detect"),
                                   QStringLiteral("Detect"));
    ThemedIcon::apply(toolButton_detect, QStringLiteral(":/images/detect_light.svg"));
    buttons->addWidget(toolButton_sourceButton);
    buttons->addStretch(1);
    buttons->addWidget(toolButton_write);
    buttons->addWidget(toolButton_verify);
    buttons->addWidget(toolButton_detect);
    contentLayout->addWidget(widget_buttons);
    layout->addWidget(frame_content, 1);
    // Nothing can be run until slotMemoryModelChanged has found an image to write or a target to
    // detect.
    toolButton_write->setEnabled(false);
    toolButton_verify->setEnabled(false);
    toolButton_detect->setEnabled(false);
}

// The height is read when the toolbar next opens; one that is already open keeps its height. Left
// at its initial 0, an opening would animate from 5 down to 0.
void TargetToolbarFrame::setExpandedHeight(int height)
{
    expandedHeight = height;
}

// Null is allowed and leaves the toolbar without a model, with its three operation buttons
// disabled. Dropping the old connections first also keeps a model that is set twice from being
// connected twice.
void TargetToolbarFrame::setMemoryModel(TargetMemoryModel *model)
{
    if (memoryModel)
        disconnect(memoryModel, nullptr, this, nullptr);
    memoryModel = model;
    if (model)
        connect(model, &TargetMemoryModel::signalMemoryChanged, this,
                &TargetToolbarFrame::slotMemoryModelChanged);
    // The new model has not signalled anything yet, so the buttons are brought up to date by hand.
    slotMemoryModelChanged(TargetMemoryModel::SOURCE_MEMORY);
}

UtilsDialogProcessing *TargetToolbarFrame::lastDialog() const
{
    return dialog;
}

bool TargetToolbarFrame::isBusy() const
{
    return runner && runner->IsProcedureInProgress();
}

// Start and end values are fixed at the moment of this call. `finishedSlot` has to be a string
// made by SLOT(), since it goes to the string form of connect; null means that nothing follows the
// animation.
void TargetToolbarFrame::addAnimation(QObject *target, const QByteArray &property,
                                      const QVariant &from, const QVariant &to,
                                      const char *finishedSlot)
{
    auto *animation = new QPropertyAnimation(target, property, this);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    if (finishedSlot)
        connect(animation, SIGNAL(finished()), this, finishedSlot);
    animations->AddAnimation(animation);
}

// A call that asks for the present state adds no animation. Opening grows the line, then the
// height from 5 to `expandedHeight`, and the end of that step starts the fade-in, so the buttons
// appear once there is room for them. Closing goes the other way: fade, height, line.
void TargetToolbarFrame::setButtonsVisible(bool visible)
{
    if (visible == buttonsShown)
        return;
    buttonsShown = visible;
    if (visible) {
        addAnimation(line_yellowTop, "minimumWidth", 0, width());
        addAnimation(this, "minimumHeight", kClosedHeight, expandedHeight,
                     SLOT(slotStartFadeInButtons()));
    } else {
        // A disabled effect would ignore the opacity and the buttons would vanish without a fade.
        buttonFade->setEnabled(true);
        addAnimation(buttonFade, "opacity", 1.0, 0.0, SLOT(slotHideButtons()));
        // Starts from the present minimum height, so the closing fits even if `expandedHeight` was
        // changed while the toolbar was open. It ends at 5 pixels, not at the 0 the constructor
        // set.
        addAnimation(this, "minimumHeight", minimumHeight(), kClosedHeight);
        addAnimation(line_yellowTop, "minimumWidth", width(), 0);
    }
}

// Runs when the height animation has finished. The buttons were hidden until now and have to be
// shown before a fade can be seen.
void TargetToolbarFrame::slotStartFadeInButtons()
{
    widget_buttons->show();
    buttonFade->setEnabled(true);
    addAnimation(buttonFade, "opacity", 0.0, 1.0, SLOT(slotButtonsFadedIn()));
}

void TargetToolbarFrame::slotButtonsFadedIn()
{
    buttonFade->setEnabled(false);
}

// Without the effect the buttons would be drawn at full opacity again, so they are hidden as well
// as faded.
void TargetToolbarFrame::slotHideButtons()
{
    widget_buttons->hide();
    buttonFade->setEnabled(false);
}

// The opening animation ends at the width the toolbar had when it was started. If the window then
// grows from 800 to 1000 pixels, the line is carried along here; while closed it is left alone.
void TargetToolbarFrame::resizeEvent(QResizeEvent *event)
{
    if (buttonsShown)
        line_yellowTop->setMinimumWidth(width());
    QFrame::resizeEvent(event);
}

// The dialog is wired to the runner before the procedure starts, so that no early progress or log
// message is missed. `dialog` is a QPointer and turns null when the dialog is destroyed, and its
// connections end with it. Verify and Detect give the same bool to the dialog and to the runner;
// it is a member because it has to outlive the click handler.
void TargetToolbarFrame::openProcessingDialog(const QString &title, bool *answerPointer)
{
    dialog = new UtilsDialogProcessing(parentWidget(), answerPointer);
    dialog->enableShowingSuccessfulProcess(false);
    dialog->setMessage(title);
    connect(runner, &UtilsHalvaneThread::SignalOperationProgress, dialog.data(),
            &UtilsDialogProcessing::slotUpdateProgressbar);
    connect(runner, &UtilsHalvaneThread::SignalOperationLogMessage, dialog.data(),
            &UtilsDialogProcessing::slotUpdateLog);
    connect(runner, &UtilsHalvaneThread::SignalProcedureCompleted, dialog.data(),
            &UtilsDialogProcessing::slotProcedureCompleted);
    // show() returns at once, unlike exec(), so startOperation can go on and start the procedure.
    dialog->show();
}

// `start` is called before this method returns and reports 0 when the procedure was accepted.
// `usesImages` is true for Write and Verify and false for Detect, which leaves the model unmarked.
void TargetToolbarFrame::startOperation(const QString &title, bool *answerPointer, bool usesImages,
                                        const std::function<int()> &start)
{
    // One procedure at a time: a click while one runs would be refused by the runner anyway.
    if (isBusy())
        return;
    if (usesImages && memoryModel) {
        // Marked before the start, so that source changes wait from the first moment the runner
        // can read the image. `holdsImages` remembers the mark for whichever path ends the
        // operation.
        memoryModel->setInUse(true);
        holdsImages = true;
    }
    openProcessingDialog(title, answerPointer);
    // A refused start is rolled back on the spot: the mark is taken back and the dialog is
    // completed by hand with kRefused, instead of waiting for the runner.
    if (start() != 0) {
        if (holdsImages && memoryModel)
            memoryModel->setInUse(false);
        holdsImages = false;
        if (dialog)
            dialog->slotProcedureCompleted(UtilsHalvaneThread::kRefused);
    }
}

bool TargetToolbarFrame::sourceStillLoadable()
{
    // A change on disk the file watcher has not reported yet is loaded first (by the
    // programming page, which holds the source): a file that can no longer be loaded starts
    // nothing, and its button says why.
    if (!isBusy() && sourceFile)
        sourceFile->announceIfChangedOnDisk();
    // Looked up after the announcement, so the result reflects a reload it may have caused. Both
    // conditions count: a source can be loaded and still not have a valid buffer.
    const MemoryManager *image
            = memoryModel ? memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY) : nullptr;
    return image && image->isSourceLoaded() && image->isBufferValid();
}

void TargetToolbarFrame::on_toolButton_write_clicked()
{
    MemoryManager *image
            = memoryModel ? memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY) : nullptr;
    // The image is tested first, so without one the file on disk is not looked at.
    if (!image || !sourceStillLoadable())
        return;
    startOperation(QStringLiteral("Write Operation"), nullptr, true,
                   [this, image] { return runner->WriteTarget(image); });
}

void TargetToolbarFrame::on_toolButton_verify_clicked()
{
    MemoryManager *image
            = memoryModel ? memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY) : nullptr;
    if (!image || !sourceStillLoadable())
        return;
    startOperation(QStringLiteral("Verify Firmware"), &answer, true,
                   [this, image] { return runner->VerifyTarget(image, &answer); });
}

// Needs no source file, so there is no check of the image and no mark on the model.
void TargetToolbarFrame::on_toolButton_detect_clicked()
{
    startOperation(QStringLiteral("Detect MCU"), &answer, false,
                   [this] { return runner->DetectTarget(&answer); });
}

// Ends each of the three operations. Status 0 presents nothing here; another status goes to the
// presenter with the dialog, which is null if it has already been destroyed.
void TargetToolbarFrame::slotProcedureCompleted(int status, QString errorMessage)
{
    lastProcedureStatus = status;
    if (holdsImages) {
        holdsImages = false;
        // Source changes that waited for this procedure are applied now.
        if (memoryModel)
            memoryModel->setInUse(false);
    }
    if (status != 0)
        statusPresenter->Start(status, errorMessage, dialog);
}

// The memory that changed does not matter, as the state of all three buttons is worked out afresh.
// Write and Verify need a chosen file, a loaded source and a valid buffer.
void TargetToolbarFrame::slotMemoryModelChanged(TargetMemoryModel::MemoryID memoryID)
{
    Q_UNUSED(memoryID)
    const MemoryManager *image
            = memoryModel ? memoryModel->getMemory(TargetMemoryModel::SOURCE_MEMORY) : nullptr;
    const bool loaded = !UtilsSourceFile::getAbsoluteFilePath().isEmpty() && image
            && image->isSourceLoaded();
    // `loaded` already implies a non-null image, so the call after it cannot dereference null.
    const bool valid = loaded && image->isBufferValid();
    toolButton_write->setEnabled(valid);
    toolButton_verify->setEnabled(valid);
    // A chosen file that was refused says why under the title.
    QString problem = loaded ? kTooLarge : kNotLoaded;
    // With a chosen file that failed to load, the tooltip has two lines: "Source file not loaded"
    // and below it the image's own explanation. Without a chosen file the explanation is left out.
    if (image && !UtilsSourceFile::getAbsoluteFilePath().isEmpty()
        && !image->getLoadProblem().isEmpty())
        problem += QLatin1Char('\n') + image->getLoadProblem();
    toolButton_write->setToolTip(valid ? QStringLiteral("Program target") : problem);
    toolButton_verify->setToolTip(valid ? QStringLiteral("Check if target write was successfull")
                                        : problem);
    // Without a target (no MCU could be created) there is nothing to detect.
    toolButton_detect->setEnabled(memoryModel
                                  && memoryModel->getMemory(TargetMemoryModel::TARGET_MEMORY));
}

// The name and path come from static getters, so this works even when `sourceFile` is null.
void TargetToolbarFrame::slotFileChanged()
{
    const QString name = UtilsSourceFile::getFileName();
    toolButton_sourceButton->setText(name.isEmpty() ? QStringLiteral("No loaded source") : name);
    toolButton_sourceButton->setToolTip(UtilsSourceFile::getAbsoluteFilePath());
}

// `position` is in the button's coordinates, as customContextMenuRequested delivers it, so the
// button is passed along with it. The last argument is false while a procedure runs.
void TargetToolbarFrame::slotShowContextMenu(const QPoint &position)
{
    SourceFileMenu::exec(sourceFile, toolButton_sourceButton, position, !isBusy());
}

#pragma once

#include "targetmemorymodel.h"

#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>

class HalvaneInterface;
class QGraphicsDropShadowEffect;
class QGraphicsOpacityEffect;
class QToolButton;
class UtilsDialogProcessing;
class UtilsHalvaneStatus;
class UtilsHalvaneThread;
class UtilsHelpContextMenu;
class UtilsSequentialAnimation;
class UtilsSourceFile;

// The quick toolbar above the pages: on every page but the programming page it slides open and
// offers the source file and Write, Verify and Detect, each run on the toolbar's own runner and
// shown in an application-modal processing dialog.
class TargetToolbarFrame : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kAnimationMs = 150;
    static constexpr int kClosedHeight = 5;

    explicit TargetToolbarFrame(QWidget *parent = nullptr);
    ~TargetToolbarFrame() override;

    void setExpandedHeight(int height);
    void setMemoryModel(TargetMemoryModel *model);
    TargetMemoryModel *getMemoryModel() const { return memoryModel; }
    void setButtonsVisible(bool visible);
    bool buttonsVisible() const { return buttonsShown; }
    // A procedure of the toolbar runs.
    bool isBusy() const;
    // The status of the procedure that completed last (0 before any).
    int lastStatus() const { return lastProcedureStatus; }
    // The processing dialog of the latest operation while it is open.
    UtilsDialogProcessing *lastDialog() const;

public slots:
    void on_toolButton_write_clicked();
    void on_toolButton_verify_clicked();
    void on_toolButton_detect_clicked();
    void slotProcedureCompleted(int status, QString errorMessage = QString());
    void slotMemoryModelChanged(TargetMemoryModel::MemoryID memoryID);
    void slotFileChanged();
    void slotShowContextMenu(const QPoint &position);
    void slotStartFadeInButtons();
    void slotHideButtons();
    void slotButtonsFadedIn();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Loads a source file changed on disk again; true when the source can be written.
    bool sourceStillLoadable();
    void buildForm();
    void openProcessingDialog(const QString &title, bool *answerPointer);
    void startOperation(const QString &title, bool *answerPointer, bool usesImages,
                        const std::function<int()> &start);
    void addAnimation(QObject *target, const QByteArray &property, const QVariant &from,
                      const QVariant &to, const char *finishedSlot = nullptr);

    QFrame *line_yellowTop = nullptr;
    QWidget *widget_toolbarShadow = nullptr;
    QFrame *frame_content = nullptr;
    QWidget *widget_buttons = nullptr;
    QToolButton *toolButton_sourceButton = nullptr;
    QToolButton *toolButton_write = nullptr;
    QToolButton *toolButton_verify = nullptr;
    QToolButton *toolButton_detect = nullptr;

    int lastProcedureStatus = 0;
    UtilsSequentialAnimation *animations;
    QGraphicsDropShadowEffect *dropShadow = nullptr;
    QGraphicsOpacityEffect *buttonFade = nullptr;
    int expandedHeight = 0;
    bool buttonsShown = false;
    bool answer = false;
    HalvaneInterface *engine = nullptr;
    UtilsHalvaneThread *runner = nullptr;
    QPointer<TargetMemoryModel> memoryModel;
    UtilsHalvaneStatus *statusPresenter = nullptr;
    QPointer<UtilsDialogProcessing> dialog;
    QPointer<UtilsSourceFile> sourceFile;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
    // The images are marked in use by this toolbar's running procedure.
    bool holdsImages = false;
};

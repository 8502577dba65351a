#pragma once

#include "targetmemorymodel.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class FlashData;
class MemoryManager;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class UtilsButtonGroup;
class UtilsFade;
class UtilsHelpContextMenu;
class UtilsOption;
class UtilsOptionList;
class UtilsTabWidget;

// The memory view's page: the image read from the target (tab "Memory View") and the loaded
// source file (tab "Loaded Source"), one memory section at a time, as tables of 1-, 2- or 4-byte
// cells; go to an address, find a value, change the cell size, save the shown image.
//
// The tables point into the memory model's images. The view follows the model's change signal
// (the tab of the changed image is built anew), lets go of every image before the model replaces
// them for another MCU, and shows nothing of an image while a procedure writes into it.
class FlashDataWidget : public QWidget
{
    Q_OBJECT

public:
    static const QString kSaveFailed;
    // The title of the "Memory View" tab after a read from the target failed.
    static const QString kReadFailedTab;
    // The title of the "Memory View" tab before the first read of the MCU.
    static const QString kNotReadTab;
    // SAVE while the tab shown holds no image.
    static const QString kNothingToSave;
    // A find that matches nothing; %1 is the data looked for.
    static const QString kNoMatch;

    explicit FlashDataWidget(QWidget *parent = nullptr);
    ~FlashDataWidget() override;

    void setMemoryModel(TargetMemoryModel *model);
    void setMemoryImage(MemoryManager *image, int id);
    // `last` 0: `first` alone.
    void selectAddressRange(uint32_t first, uint32_t last);

    FlashData *currentModel() const { return current; }
    QTableView *currentView() const { return view; }
    UtilsOption *cellSizeOption() const { return cellSize; }

signals:
    // The memory model is about to replace its images (another MCU): the view is closing.
    void signalImagesGone();
    // A line for the log of the page the view was opened from (what a save wrote).
    void signalLogMessage(const QString &text, LOGGER_MESSAGE_TYPE type);

public slots:
    void on_lineEdit_address_textEdited(const QString &text);
    void on_toolButton_goToAddress_clicked();
    void on_lineEdit_address_returnPressed();
    void on_lineEdit_dataInput_textChanged(const QString &text);
    void on_toolButton_findData_clicked();
    void on_lineEdit_dataInput_returnPressed();
    void slotCellPressed(const QModelIndex &index);
    void on_tabWidget_codeView_currentChanged(int index);
    void CodeTab_ChangeIndexEnd();
    void on_toolButton_settings_clicked();
    void slotAcceptedFromSettingsDialog();
    void slotTableFormatUpdate();
    void on_toolButton_save_clicked();
    // True when the whole image was written; a failure shows "Saving file failed.".
    bool slotWriteFile(const QString &fileName);
    // A procedure uses the images (true) or the last one has ended (false).
    void slotImagesInUse(bool inUse);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slotMemoryChanged(TargetMemoryModel::MemoryID id);
    void slotImagesReplacing();

private:
    void buildForm();
    // A message with nothing to decide, over the view's window.
    void showMessage(const QString &text);
    // What SAVE says when the tab `id` has nothing to save.
    QString nothingToSave(int id) const;
    // Logs what a save wrote and what it left out.
    void reportSaved(const QString &fileName, const FileHandler::SavedBytes &saved);
    void checkFindInput(const QString &text);
    void placeSectionButtonsInTabChain();
    void fitWidth();
    void fadeIn();
    void dropModel(int id);
    void rebuildAll();
    FlashData *modelOf(int id) const;

    int hexDigitsPerByte = 2;
    QLabel *label = nullptr;
    QWidget *widget_goToAddressHolder = nullptr;
    QLineEdit *lineEdit_address = nullptr;
    QToolButton *toolButton_goToAddress = nullptr;
    QLabel *label_2 = nullptr;
    QWidget *widget_findHolder = nullptr;
    QLineEdit *lineEdit_dataInput = nullptr;
    QToolButton *toolButton_findData = nullptr;
    QToolButton *toolButton_settings = nullptr;
    UtilsTabWidget *tabWidget_codeView = nullptr;
    QTableView *tableView_flashWindow = nullptr;
    QTableView *tableView_loadedFile = nullptr;
    UtilsButtonGroup *frame_memSelButtons = nullptr;
    QToolButton *toolButton_save = nullptr;

    QList<QTableView *> views;
    QTableView *view = nullptr;
    FlashData *current = nullptr;
    QPointer<TargetMemoryModel> memoryModel;
    QPointer<UtilsFade> fade;
    QList<QSharedPointer<UtilsHelpContextMenu>> helpMenus;
    UtilsOptionList *formatOptions = nullptr;
    UtilsOption *cellSize = nullptr;
    bool imagesInUse = false;
};

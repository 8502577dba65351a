#pragma once

#include <QModelIndex>
#include <QWidget>

class QComboBox;
class QFrame;
class QLineEdit;
class QTableView;
class QToolButton;
class TargetBrowseSortFilterModel;
class TargetBrowseTableModel;

// The content of the "Target Browse" dialog: vendor box, MCU name field, a collapsible panel of
// RAM and flash size limits, and the sortable MCU table. OK, a double click, or Return on the
// table applies the current row through the model, which has the engine create that MCU.
class TargetBrowseWidget : public QWidget
{
    Q_OBJECT

public:
    TargetBrowseWidget(QWidget *parent, TargetBrowseTableModel *model);
    ~TargetBrowseWidget() override;

    QToolButton *getCancelButton() const { return toolButton_cancel; }
    TargetBrowseSortFilterModel *getProxy() const { return proxy; }
    // The upper size defaults of the shown vendor: its largest sizes rounded up to whole
    // kilobytes, so that a size with a fraction is inside the default range.
    int getRamUpperDefault() const { return ramUpperDefault; }
    int getFlashUpperDefault() const { return flashUpperDefault; }

signals:
    void signalMcuChanged();
    void signalClosed();

public slots:
    void slotUpdateView();
    void slotSearchTarget();
    void slotChangeMcuAndCloseWidget();
    void on_tableView_targetBrowse_doubleClicked(const QModelIndex &index);
    void on_lineEdit_mcuName_textEdited(const QString &text);
    void on_toolButton_clear_clicked();
    void on_toolButton_showFilter_clicked(bool checked);
    void on_comboBox_vendor_currentTextChanged(const QString &vendor);

private slots:
    void slotKeepCurrentOnTheChoice();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The columns are measured again in the look the window is shown in.
    void showEvent(QShowEvent *event) override;

private:
    // The selected row, invalid when none is chosen.
    QModelIndex chosenRow() const;
    void buildForm();
    void updateSizeLimits();
    void showFilterFields(bool shown);

    TargetBrowseTableModel *model;
    TargetBrowseSortFilterModel *proxy;
    int ramLowerDefault = 0;
    int ramUpperDefault = 0;
    int flashLowerDefault = 0;
    int flashUpperDefault = 0;
    int filterHiddenHeight = 0;
    int filterShownHeight = 40;

    QComboBox *comboBox_vendor;
    QLineEdit *lineEdit_mcuName;
    QToolButton *toolButton_showFilter;
    QFrame *frame_filter;
    QLineEdit *lineEdit_minFlashSize;
    QLineEdit *lineEdit_maxFlashSize;
    QLineEdit *lineEdit_minRamSize;
    QLineEdit *lineEdit_maxRamSize;
    QToolButton *toolButton_search;
    QToolButton *toolButton_clear;
    QTableView *tableView_targetBrowse;
    QToolButton *toolButton_ok;
    QToolButton *toolButton_cancel;
};

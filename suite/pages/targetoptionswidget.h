#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class HalvaneInterface;
class QComboBox;
class QToolButton;
class TargetBrowseTableModel;
class TargetOptionsForm;
class UtilsHelpContextMenu;

// The target options page: the user chooses the vendor and the MCU (typed with completion, or
// picked in the "Target Browse" dialog) and sets the connection options of the MCU. The page owns
// the suite's one MCU table model, through which every MCU is created in the engine; the boxes
// and the option rows follow the engine's report of each new MCU.
//
// An MCU the engine refuses is never kept: its name and the reason are shown, and the boxes and
// the engine return to the previous MCU. A stored MCU refused at start-up stays stored; the page
// then shows no MCU, and the reason appears once the window is up.
class TargetOptionsWidget : public QWidget
{
    Q_OBJECT

public:
    TargetOptionsWidget(QWidget *parent, HalvaneInterface *engine);
    ~TargetOptionsWidget() override;

    TargetBrowseTableModel *getModel() const { return model; }
    QString getSelectedVendor() const;
    QString getSelectedTarget() const;
    // "<MCU>: <status text>" of the last refusal; empty when the engine took every MCU.
    QString refusalText() const;

signals:
    // The engine refused an MCU: the text names it and says why.
    void SignalTargetRefused(QString text);

public slots:
    void on_comboBox_vendor_currentTextChanged(const QString &vendor);
    void SlotMcuNameEditFinished();
    void on_toolButton_targetBrowse_clicked();
    void SlotStartBrowseMcu(QWidget *widget);
    void slotMcuChanged(QString vendor, QString mcu);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slotShowRefusal(const QString &text);

private:
    void buildForm();
    void fillMcuList(const QString &vendor);
    void browse(QWidget *parent);

    HalvaneInterface *engine;
    TargetBrowseTableModel *model = nullptr;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
    QComboBox *comboBox_vendor;
    QComboBox *comboBox_target;
    QToolButton *toolButton_targetBrowse;
    TargetOptionsForm *widget_targetInterface;
};

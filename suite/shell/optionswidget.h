#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class HalvaneInterface;
class OptionsData;
class QComboBox;
class TargetOptionsForm;
class UtilsHelpContextMenu;

// The options page: the operation options of the selected MCU, rebuilt on every new MCU, and the
// suite's own options (Wi-Fi scan and connection time-outs, the update check at start-up, the
// colour theme). The page owns the suite's one OptionsData: time-outs reach the engine and the
// theme the window at once; the values are saved when the page is destroyed.
class OptionsWidget : public QWidget
{
    Q_OBJECT

public:
    OptionsWidget(QWidget *parent, HalvaneInterface *engine);
    ~OptionsWidget() override;

    OptionsData *getOptionsData() const { return options; }
    // Fills the application style sheet from the theme's file and sets it on every widget named
    // "centralWidget".
    void applyTheme();
    static QString themedStyleSheet(const QString &themeFile);
    void applyNetworkOptions();

public slots:
    void slotNetworkOptionsChanged(QString timeout);
    void slotMCUChanged(QString vendor, QString mcuName);
    void on_comboBox_theme_currentTextChanged(const QString &arg1);
    void on_comboBox_checkUpdates_currentIndexChanged(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    // Lines up the fields of the operation and the suite sections: every label of both gets
    // the width of the widest (at least the operation form's label width), and both groups the
    // width of the wider, so the field columns start at the same place.
    void alignSections();

    HalvaneInterface *engine;
    OptionsData *options = nullptr;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
    TargetOptionsForm *widget_targetOperation;
    QComboBox *comboBox_scanTimeout;
    QComboBox *comboBox_connectionTimeout;
    QComboBox *comboBox_checkUpdates;
    QComboBox *comboBox_theme;
    QWidget *widget_3 = nullptr;
};

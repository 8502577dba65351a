#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

class PowerDriver;
class PowerSwitchWidget;
class QFormLayout;
class QFrame;
class QLabel;
class UtilsHelpContextMenu;
class UtilsHidingWidget;

// The "Outputs" page of a board driver: "Controls" holds one switch row per output the board
// lets the user set or switch, "Measurements" one label per reading it reports. The page never
// calls the engine: requests leave it as signals and readings come in through
// slotUpdateMonitoringData, which each board page decodes. Between a switch request and the end
// of the driver's operation the page's own signals are blocked.
class PowerOutputsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PowerOutputsWidget(QWidget *parent = nullptr);
    ~PowerOutputsWidget() override;

    void connectToDriver(PowerDriver *driver);
    void enableMeasurements(bool enable);
    void setHidingWidgetVisible(bool visible);

    PowerSwitchWidget *controlRow(int outputId) const { return controlRows.value(outputId); }
    QLabel *measurementLabel(int outputId) const { return measurementLabels.value(outputId); }
    UtilsHidingWidget *hidingWidget() const { return overlay; }
    QWidget *measurementArea() const { return widget_measure; }

signals:
    void signalSwitchClicked(bool state, int outputId);
    void signalSetVoltage(double value, int outputId);
    void signalBlockSignals(bool block);
    void signalShown();
    void signalHidden();

public slots:
    virtual void slotUpdateMonitoringData(QByteArray monitoringData) = 0;
    void slotBlockSignals(bool block);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    void addSwitchRow(const QString &label, PowerSwitchWidget *row);
    QLabel *addMeasurementRow(const QString &label);
    // Rows several boards share: the voltage reference (17, value only: 0.0 to 4.096 V in steps
    // of 0.001) and the charging current (16, a choice of 100 or 500 mA).
    PowerSwitchWidget *addVoltageReferenceRow();
    PowerSwitchWidget *addChargingCurrentRow();
    // The board supply (13) as a switch row with a volts dialog, and its measured voltage, with
    // their help: the pages of the probe's own supply and of the Birchboard.
    PowerSwitchWidget *addSwitchedSupplyRows();
    // A reading of those: the supply's state and voltage; the measurements enabled.
    void showSwitchedSupply(float volts, bool on);
    // The measurement label registered under outputId.
    QLabel *addMeasurement(int outputId, const QString &label);
    // Attaches right-click help with keyword to widget; the page keeps the menu.
    void addHelpMenu(QWidget *widget, const QString &keyword);
    // Two decimals in fixed notation, as every measurement label shows numbers.
    static QString measurementText(double value);

    QMap<int, PowerSwitchWidget *> controlRows;
    QMap<int, QLabel *> measurementLabels;
    int rowLabelWidth = 140;
    UtilsHidingWidget *overlay = nullptr;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;

private:
    QFormLayout *formLayout_control = nullptr;
    QFormLayout *formLayout_measure = nullptr;
    QWidget *widget_control = nullptr;
    QWidget *widget_measure = nullptr;
};

#pragma once

#include <QString>
#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class UtilsToggleSwitch;

// One dockBUS socket: a switch, voltage, current and notification threshold for each of its
// 3.3 V and 5 V lines. A click leaves as a request carrying the line's output id; the switches
// change only when a reading reports the new state.
class PowerDockbusControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PowerDockbusControlWidget(QWidget *parent = nullptr);
    ~PowerDockbusControlWidget() override;

    void setTitle(const QString &title);
    void setLine3VOutput(uchar output) { line3VOutput = output; }
    void setLine5VOutput(uchar output) { line5VOutput = output; }
    void setThresholdCodes(int code3V, int code5V);
    int getThreshold3VCode() const { return threshold3VCode; }
    int getThreshold5VCode() const { return threshold5VCode; }
    void setThreshold3V(double milliamps);
    void setThreshold5V(double milliamps);
    double getThreshold3V() const;
    double getThreshold5V() const;
    void setThresholdsEnabled(bool enabled);
    void setLine3VState(bool on);
    void setLine5VState(bool on);
    void setVoltage3V(const QString &text);
    void setCurrent3V(const QString &text);
    void setVoltage5V(const QString &text);
    void setCurrent5V(const QString &text);
    void clearMeasurements();

    UtilsToggleSwitch *switch3V() const { return toggleSwitch_line3V; }
    UtilsToggleSwitch *switch5V() const { return toggleSwitch_line5V; }
    QDoubleSpinBox *threshold3VBox() const { return doubleSpinBox_threshold3V; }
    QDoubleSpinBox *threshold5VBox() const { return doubleSpinBox_threshold5V; }

signals:
    void signalSwitchLine3VClicked(bool state, int output);
    void signalSwitchLine5VClicked(bool state, int output);
    // The socket went from no line on to some line on (true), or back (false).
    void signalWidgetToggled(bool newState);
    void signalBlockSignals(bool block);

private slots:
    void slotSwitchLine3VClick(bool checked);
    void slotSwitchLine5VClick(bool checked);

private:
    struct Line
    {
        UtilsToggleSwitch *toggle = nullptr;
        QWidget *measure = nullptr;
        QLabel *voltage = nullptr;
        QLabel *current = nullptr;
        QDoubleSpinBox *threshold = nullptr;
    };
    QWidget *buildLine(const QString &volts, const QString &railText, const QString &switchTip,
                       const QString &voltageTip, const QString &currentTip,
                       const QString &thresholdTip, const QString &sampleVoltage,
                       const QString &sampleCurrent, Line &line);
    void applyLineState(Line &line, bool on);

    bool line3VState = true;
    bool line5VState = false;
    uchar line3VOutput = 0;
    uchar line5VOutput = 0;
    int threshold3VCode = 0;
    int threshold5VCode = 0;
    QLabel *label_title;
    UtilsToggleSwitch *toggleSwitch_line3V;
    UtilsToggleSwitch *toggleSwitch_line5V;
    QDoubleSpinBox *doubleSpinBox_threshold3V;
    QDoubleSpinBox *doubleSpinBox_threshold5V;
    Line line3V;
    Line line5V;
};

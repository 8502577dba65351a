/*
 * Sits between its owner and the output rows: the setters take readings in, the signals carry
 * requests out, and an on/off flag gates the measurement texts. Requests for switches and voltages
 * name their output by the channel constants, so one signal can serve several rows. The rows,
 * forms and labels are created once in the constructor, and the accessors hand out those same
 * objects.
 */
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class PowerSwitchWidget;
class QComboBox;
class QFormLayout;
class QLabel;

// The Firboard's board and target section: the board & target output with its voltage, the
// target current's measuring range, the battery charging current and Vtref; and the output
// voltage, board current and target current. It emits requests only; readings come in as texts.
class PowerBoardTargetWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBoardTargetOutput = 13;
    // The two measuring ranges are numbered like outputs so that choosing one can go out through
    // signalSwitchClicked.
    static constexpr int kHighRangeOutput = 14;
    static constexpr int kLowRangeOutput = 15;
    static constexpr int kChargingOutput = 16;
    static constexpr int kVtrefOutput = 17;

    explicit PowerBoardTargetWidget(QWidget *parent = nullptr);
    ~PowerBoardTargetWidget() override;

    void setSwitchState(bool on);
    void setVoltage(const QString &text);
    void setBoardCurrent(const QString &text);
    void setTargetCurrent(const QString &text);
    void setCurrentRange(bool high);
    void setVtrefValue(const QString &text);
    void setChargingCurrent(const QString &text);
    void clearMeasurements();

    // The rows and the box stay owned by this widget through Qt's parent chain; callers must not
    // delete them.
    PowerSwitchWidget *boardTargetRow() const { return boardTargetSwitch; }
    PowerSwitchWidget *chargingRow() const { return chargingSwitch; }
    PowerSwitchWidget *vtrefRow() const { return vtrefSwitch; }
    QComboBox *currentRangeBox() const { return comboBox_currentRange; }

signals:
    void signalSwitchClicked(bool state, int channel);
    void signalSetVoltage(double value, int channel);
    void signalSetBatteryOptions(int milliamps);
    void signalBlockSignals(bool block);

private slots:
    void on_comboBox_currentRange_currentIndexChanged(int index);

private:
    PowerSwitchWidget *addSwitchRow(int channel, const QString &message, int decimals,
                                    const QString &unit, const QString &buttonText,
                                    const QString &label);
    QLabel *addRowLabel(const QString &text, QWidget *parent);
    QLabel *addMeasurement(const QString &text, const QString &name);

    // The last state given to setSwitchState, not the last click; starts off, so measurement texts
    // are ignored until it is set.
    bool switchState = false;
    int labelWidth = 139;
    QFormLayout *formLayout_control;
    QFormLayout *formLayout_measure;
    QWidget *widget_measure;
    QComboBox *comboBox_currentRange;
    PowerSwitchWidget *boardTargetSwitch;
    PowerSwitchWidget *chargingSwitch;
    PowerSwitchWidget *vtrefSwitch;
    QPointer<QLabel> voltageLabel;
    QPointer<QLabel> boardCurrentLabel;
    QPointer<QLabel> targetCurrentLabel;
};

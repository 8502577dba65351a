#pragma once

#include "powerswitchsettings.h"

#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;
class UtilsToggleSwitch;

// One row of an outputs page: the last value set for one output, a button that opens a value
// dialog, and an on/off switch. The row never changes an output itself: it emits requests and
// shows only the state the page reports back from the module's readings.
class PowerSwitchWidget : public QFrame
{
    Q_OBJECT
    // The output id, readable by name (the host and its tests see the rows only as widgets).
    Q_PROPERTY(int channel READ getChannel CONSTANT)

public:
    PowerSwitchWidget(QWidget *parent, const PowerSwitchSettings &settings);
    ~PowerSwitchWidget() override;

    int getChannel() const { return settings.channel; }
    const PowerSwitchSettings &getSettings() const { return settings; }
    void setValueRange(double value, double minimum, double maximum, double step);
    void setButtonText(const QString &text);
    void setButtonToolTip(const QString &text);
    void setButtonEnabled(bool enabled);
    void setSwitchVisible(bool visible);
    void setValueLabelVisible(bool visible);
    void setValueText(const QString &text);
    void setLastValueText(const QString &text) { lastValueText = text; }
    QString getLastValueText() const { return lastValueText; }

    QLabel *valueLabel() const { return label_value; }
    QToolButton *changeButton() const { return toolButton_changeValue; }
    UtilsToggleSwitch *toggleSwitch() const { return switchButton; }

signals:
    void signalValueChanged(double value, int channel);
    void signalSwitchClicked(bool state, int channel);
    void signalBlockSignals(bool block);

public slots:
    void slotValueChanged(double newValue);
    void slotSwitchClicked(bool checked);
    void slotSetSwitchState(bool newState);

protected slots:
    virtual void on_toolButton_changeValue_clicked();

protected:
    static QString threeDecimals(double value);

    PowerSwitchSettings settings;

private:
    struct Range
    {
        double value = 0.0;
        double minimum = 0.0;
        double maximum = 0.0;
        double step = 0.0;
    };

    QLabel *label_value;
    QToolButton *toolButton_changeValue;
    UtilsToggleSwitch *switchButton;
    Range range;
    QString lastValueText;
};

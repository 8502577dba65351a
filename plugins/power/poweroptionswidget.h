#pragma once

#include <QWidget>

class PowerOptionsData;
class QComboBox;
class QDoubleSpinBox;

// The Firboard's options page: monitoring on or off, its period in seconds, and threshold
// notifications on or off.
class PowerOptionsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PowerOptionsWidget(QWidget *parent = nullptr);
    ~PowerOptionsWidget() override;

    PowerOptionsData *getOptionsData() const { return optionsData; }

private slots:
    void on_comboBox_monitoringEnabled_currentIndexChanged(int index);
    void on_doubleSpinBox_monitoringPeriod_editingFinished();
    void on_comboBox_thresholdNotifications_currentIndexChanged(int index);

private:
    PowerOptionsData *optionsData;
    QComboBox *comboBox_monitoringEnabled;
    QDoubleSpinBox *doubleSpinBox_monitoringPeriod;
    QComboBox *comboBox_thresholdNotifications;
};

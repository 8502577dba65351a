#pragma once

#include "tmonitoringdata.h"

#include <QList>
#include <QWidget>

class QFormLayout;
class PowerMonitoringOffNote;
class PowerReadingsStoppedNote;
class QTime;
class QLabel;
class QVBoxLayout;
class UtilsHidingWidget;

// The Firboard's "Inputs" page: the input that powers the probe with its voltage, current and
// power, the battery's state and the module's temperature. It has no controls.
class PowerFirboardInputsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PowerFirboardInputsWidget(QWidget *parent = nullptr);
    ~PowerFirboardInputsWidget() override;

    void clearMonitoringData();
    // Covers the page with "Unknown power module." while disabled.
    void setControlsEnabled(bool enabled);
    // Says on the page that its values are not read, and where monitoring is turned on.
    void setMonitoringOffNoteVisible(bool visible);
    PowerMonitoringOffNote *monitoringOffNote() const { return note_monitoringOff; }
    // Says on the page that the readings stopped and why, and when the values shown were read;
    // a reading that succeeds takes the line away.
    void showReadingsStopped(const QString &reason, const QTime &lastReading);
    void hideReadingsStopped();
    PowerReadingsStoppedNote *readingsStoppedNote() const { return note_readingsStopped; }
    UtilsHidingWidget *hidingWidget() const { return overlay; }

public slots:
    void slotUpdateMonitoringData(TMonitoringData monitoringData);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QFormLayout *addSection(QVBoxLayout *layout, const QString &suffix, const QString &title,
                            const QString &titleName, const QString &lineName);
    QLabel *addRow(QFormLayout *form, const QString &titleName, const QString &title,
                   const QString &toolTip, const QString &valueName);

    QLabel *label_activePowerSource;
    QLabel *label_activeSourceVoltage;
    QLabel *label_activeSourceCurrent;
    QLabel *label_activeSourcePower;
    QLabel *label_battConnectionStatus;
    QLabel *label_battChargingStatus;
    QLabel *label_battVoltage;
    QLabel *label_battCurrent;
    QLabel *label_temperature;
    UtilsHidingWidget *overlay;
    PowerMonitoringOffNote *note_monitoringOff;
    PowerReadingsStoppedNote *note_readingsStopped;
    // The row titles of every section, given one width so that the sections line up.
    QList<QLabel *> rowTitles;
};

#pragma once

#include "tmonitoringdata.h"

#include <QList>
#include <QString>
#include <QWidget>

class PowerBoardTargetWidget;
class PowerDockbusWidget;
class PowerFirboardDriver;
class PowerMonitoringOffNote;
class PowerReadingsStoppedNote;
class QTime;
class QLabel;
class QScrollArea;
class QToolButton;
class UtilsHidingWidget;
class UtilsTabWidget;

// The ten socket line thresholds in mA: socket 1 3.3 V, socket 1 5 V, socket 2 3.3 V, ...
struct TPowerThresholdsData
{
    static constexpr int kCount = 10;
    static constexpr float kDefault = 2000.0f;
    float thresholds[kCount] = {kDefault, kDefault, kDefault, kDefault, kDefault,
                                kDefault, kDefault, kDefault, kDefault, kDefault};
};

// The Firboard's "Outputs" page: the board and target panel on one tab, the five dockBUS sockets
// on the other. It feeds the readings to both, keeps the socket thresholds in the settings and
// raises a threshold notification whenever a socket line draws more than its threshold.
class PowerFirboardOutputsWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSockets = 5;

    explicit PowerFirboardOutputsWidget(QWidget *parent = nullptr);
    ~PowerFirboardOutputsWidget() override;

    void connectToDriver(PowerFirboardDriver *driver);
    void enableControls(bool enable);
    void clearMeasurements();
    // Says on the page that its measurements are not read, and where monitoring is turned on.
    void setMonitoringOffNoteVisible(bool visible);
    PowerMonitoringOffNote *monitoringOffNote() const { return note_monitoringOff; }
    // Says on the page that the readings stopped and why, and when the values shown were read;
    // a reading that succeeds takes the line away.
    void showReadingsStopped(const QString &reason, const QTime &lastReading);
    void hideReadingsStopped();
    PowerReadingsStoppedNote *readingsStoppedNote() const { return note_readingsStopped; }
    void loadThresholds();
    void saveThresholds();
    // The stored form of the thresholds: ten little-endian floats; any other value is refused
    // (false) and the defaults stand.
    static QByteArray encodeThresholds(const TPowerThresholdsData &data);
    static bool decodeThresholds(const QByteArray &bytes, TPowerThresholdsData *out);

    PowerBoardTargetWidget *boardTargetWidget() const { return widget_targetBoard; }
    PowerDockbusWidget *socket(int n) const { return sockets.value(n - 1); }
    QToolButton *socketButton(int n) const { return socketButtons.value(n - 1); }
    QLabel *emptyListLabel() const { return label_titleEmptyList; }
    UtilsTabWidget *tabWidget() const { return tabWidget_; }
    bool areThresholdsEnabled() const { return thresholdsEnabled; }
    int expandedCount() const { return expandedSockets; }
    QString socketIconPath(int n) const { return socketIcons.value(n - 1); }

signals:
    void signalThresholdNotification(int code);

public slots:
    void slotUpdateMonitoringData(TMonitoringData monitoringData);
    void slotShowMessage(QString message);
    void slotBlockSignals(bool block);
    void slotThresholdsEnabled(bool enable);

private:
    void socketButtonToggled(int n, bool checked);
    void setSocketIcon(int n, bool lit);

    UtilsTabWidget *tabWidget_;
    QWidget *tab_boardTarget;
    QWidget *tab_dockBus;
    PowerBoardTargetWidget *widget_targetBoard;
    QScrollArea *scrollArea_dockBusList;
    QLabel *label_titleEmptyList;
    PowerMonitoringOffNote *note_monitoringOff;
    PowerReadingsStoppedNote *note_readingsStopped;
    QList<PowerDockbusWidget *> sockets;
    QList<QToolButton *> socketButtons;
    QList<QString> socketIcons;
    TPowerThresholdsData thresholdsData;
    UtilsHidingWidget *boardTargetOverlay;
    UtilsHidingWidget *dockBusOverlay;
    bool thresholdsEnabled = false;
    int expandedSockets = 0;
};

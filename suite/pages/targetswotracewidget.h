#pragma once

#include "swopacket.h"
#include "swosettings.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

class HalvaneInterface;
class QLabel;
class QSpinBox;
class QToolButton;
class TargetSwoTraceDriver;
class UtilsHelpContextMenu;
class UtilsLogger;
class UtilsToggleSwitch;

// The SWO trace page of an ARM target: the target's ITM stimulus-port text as it arrives, with
// ports 31, 29 and 28 shown as info, warning and error messages, a filter of message types and
// an optional header naming the port of each block of text.
class TargetSwoTraceWidget : public QWidget
{
    Q_OBJECT

public:
    // Lines of trace the page keeps (counted by line feeds) and shows.
    static constexpr int kKeptLines = 100;
    // What the page keeps whatever the target sends, line feeds or not: at most this many
    // packets, and no row of the log longer than this many characters (a longer line goes on in
    // the next row).
    static constexpr int kKeptPackets = 4096;
    static constexpr int kLongestRow = 512;

    TargetSwoTraceWidget(QWidget *parent, HalvaneInterface *engine);
    ~TargetSwoTraceWidget() override;

    TargetSwoTraceDriver *driver() const { return swoDriver; }
    // Switches monitoring off and waits until the probe's capture is off; for the window before
    // it removes the page or releases the engine.
    void stopMonitoring();
    const QList<SwoPacket> &packets() const { return packetList; }
    int lineBreakCount() const { return lineBreaks; }

signals:
    void signalStartNewMonitoringInterval();

public slots:
    void on_spinBox_monitoringInterval_valueChanged(int value);
    void on_spinBox_baudRate_valueChanged(int value);
    void slotToggleSwitchClicked(bool on);
    void slotNewSwoPacketsReady(bool overflow);
    void slotSwoRecieveError();
    void on_toolButton_setFilters_clicked();
    void slotAcceptedFromDialog();
    void on_toolButton_clear_clicked();
    void on_toolButton_copyAll_clicked();

private:
    void buildForm();
    void showPackets(int from);
    int messageTypeOfPort(int port) const;
    void addLoggerText(const QString &text, int type);

    SwoSettings settings;
    QSpinBox *spinBox_monitoringInterval = nullptr;
    QSpinBox *spinBox_baudRate = nullptr;
    UtilsToggleSwitch *toggleSwitch_startMonitor = nullptr;
    QLabel *label_monitorStatus = nullptr;
    QToolButton *toolButton_setFilters = nullptr;
    UtilsLogger *utilsLogger_swo = nullptr;

    QMap<int, int> portOfMessageType;
    QMap<int, QString> messageTypeNames;
    int currentPort = 255;
    TargetSwoTraceDriver *swoDriver = nullptr;
    QList<SwoPacket> packetList;
    int shownCount = 0;
    QMap<int, bool> messageTypeFilter;
    bool showPortDescriptor = true;
    int lineBreaks = 0;
    // Characters of trace in the log's last row.
    int lastRowLength = 0;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
};

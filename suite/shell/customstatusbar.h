#pragma once

#include "halvanetypes.h"

#include <QFrame>

class HalvaneInterface;
class QLabel;

// The window's status bar: the selected probe and the state of its link.
class CustomStatusbar : public QFrame
{
    Q_OBJECT

public:
    explicit CustomStatusbar(QWidget *parent = nullptr);

    void setHalvane(HalvaneInterface *engine);
    void setDeviceText(const QString &text);
    void setPowerStatus(int state, int type);
    QString deviceText() const;
    bool isPowerMonitoringActive() const { return powerMonitoringActive; }
    int numberOfPowerNotifications() const { return powerNotifications; }

signals:
    void SignalShowPowerNotifications();
    void SignalShowPowerOptions();
    void SignalShowScanning();
    void SignalShowConfiguration();

public slots:
    void SlotStatusbarUpdate(DEVICE_LINK_STATE state, QString deviceName, COMMUNICATION_TYPE type);
    // Reports of the power plug-in.
    void SlotMonitoringActive(bool active);
    void SlotNumberOfPowerNotificationsChanged(int count);

private:
    HalvaneInterface *engine = nullptr;
    QLabel *caption;
    QLabel *device;
    QLabel *link;
    bool powerMonitoringActive = false;
    int powerNotifications = 0;
};

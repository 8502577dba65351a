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

signals:
    void SignalShowPowerNotifications();
    void SignalShowPowerOptions();
    void SignalShowScanning();
    void SignalShowConfiguration();

public slots:
    void SlotStatusbarUpdate(DEVICE_LINK_STATE state, QString deviceName, COMMUNICATION_TYPE type);

private:
    HalvaneInterface *engine = nullptr;
    QLabel *caption;
    QLabel *device;
    QLabel *link;
};

#pragma once

#include "halvanetypes.h"

#include <QFrame>
#include <QMetaObject>
#include <QPointer>

class HalvaneInterface;
class QHBoxLayout;
class QLabel;
class QToolButton;
class StatusbarNotificationDialog;
class UtilsHalvaneThread;
class UtilsLabel;
class UtilsNotifications;

// The window's status bar: the selected probe, the state and kind of the link to it, the power
// module's monitoring state and an icon while notifications are pending. Clicks lead to the probe
// choice or configuration page, the power pages and the notification list.
class CustomStatusbar : public QFrame
{
    Q_OBJECT

public:
    explicit CustomStatusbar(QWidget *parent = nullptr);
    ~CustomStatusbar() override;

    // The status bar's own runner works on this engine (the link icon's find command).
    void setHalvane(HalvaneInterface *engine);
    void setDeviceText(const QString &text);
    void setPowerStatus(int state, int type);
    void setLinkState(int state, int type);

    QString deviceText() const;
    bool isPowerMonitoringActive() const { return monitoringActive; }
    int numberOfPowerNotifications() const { return powerNotifications; }
    // The notification list opened last, while it is open.
    StatusbarNotificationDialog *notificationList() const;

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
    void SlotNotificationListUpdated();

    void on_toolButton_connectionIcon_clicked();
    void on_toolButton_powerStatusIcon_clicked();
    void on_toolButton_notificationIcon_clicked();
    void on_toolButton_styleDark_clicked();
    void on_toolButton_styleLight_clicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    QToolButton *addIconButton(QHBoxLayout *layout, const char *name, const QString &styleSheet);
    QFrame *addLine(QHBoxLayout *layout, const char *name);
    void applyTheme(const QString &themeFile);

    QLabel *label = nullptr;
    QToolButton *toolButton_styleDark = nullptr;
    QToolButton *toolButton_styleLight = nullptr;
    QLabel *label_titleSelectedDevice = nullptr;
    UtilsLabel *label_selectedDevice = nullptr;
    QToolButton *toolButton_connectionIcon = nullptr;
    QFrame *line_4 = nullptr;
    QToolButton *toolButton_powerStatusIcon = nullptr;
    QFrame *line_5 = nullptr;
    QToolButton *toolButton_notificationIcon = nullptr;

    UtilsHalvaneThread *runner = nullptr;
    bool monitoringActive = false;
    int powerNotifications = 0;
    QWidget *powerNotificationDot = nullptr;
    UtilsNotifications &notifications;
    QMetaObject::Connection labelConnection;
    QPointer<StatusbarNotificationDialog> notificationDialog;
};

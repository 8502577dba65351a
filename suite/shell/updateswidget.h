#pragma once

#include "updateapplication.h"

#include <QList>
#include <QPointer>
#include <QSizePolicy>
#include <QWidget>

class PowerInterface;
class QLabel;
class QStackedWidget;
class QToolButton;
class ScanDeviceInterface;
class UpdatesListener;
class UtilsHelpContextMenu;
class UtilsTabWidget;

// The updates page: the suite's own update through the maintenance tool, the probe's firmware
// (the scan plug-in's firmware update page, embedded on the first show) and the power module's
// firmware (the power plug-in's update widget, looked at on every show), one tab each.
class UpdatesWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UpdatesWidget(QWidget *parent);
    ~UpdatesWidget() override;

    void setScanPlugin(ScanDeviceInterface *plugin) { scanPlugin = plugin; }
    void setPowerPlugin(PowerInterface *plugin) { powerPlugin = plugin; }
    // Puts a widget into the power tab, or clears the tab for null.
    void setPowerUpdateWidget(QWidget *widget);

signals:
    void signalSpinnerClose();
    void signalShowAppUpdateIcon(bool show);

public slots:
    void on_toolButton_checkUpdates_clicked();
    void on_toolButton_runUpdater_clicked();
    void slotCheckUpdateFinished(UpdateApplication::APPLICATION_UPDATE_STATUS argUpdateStatus);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();

    UtilsTabWidget *tabWidget;
    QWidget *tab_suite;
    QWidget *tab_brisktapFw;
    QWidget *tab_powerFw;
    QLabel *label_tip;
    QLabel *label_whatsnew;
    QStackedWidget *stackedWidget;
    QToolButton *toolButton_checkUpdates;
    QToolButton *toolButton_runUpdater;

    QSizePolicy powerWidgetSizePolicy;
    PowerInterface *powerPlugin = nullptr;
    ScanDeviceInterface *scanPlugin = nullptr;
    UpdateApplication *updateChecker;
    UpdatesListener *listener;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
    QPointer<QWidget> currentPowerWidget;
    QPointer<QWidget> scanPlaceholder;
};

#pragma once

#include "halvaneinterface.h"
#include "link/records/tconfiguration.h"
#include "utilsfocusreturn.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>

class MacAddressWidget;
class QComboBox;
class Ui_DeviceConfig;
class UtilsHalvaneStatus;
class UtilsHalvaneThread;
class UtilsHelpContextMenu;
class UtilsHidingWidget;

// The "Configuration" page: shows the selected probe's configuration record, reads it on
// request, and stores the edited record, after which the probe restarts. Probe traffic runs on
// two engine runners; from the start of a procedure to its completion the page's record belongs
// to that procedure.
class DeviceConfigWidget : public QWidget
{
    Q_OBJECT

public:
    DeviceConfigWidget(QWidget *parent, HalvaneInterface *engine);
    ~DeviceConfigWidget() override;

    // Rebuilds the record from the form; false (and nothing changed) when a field cannot be
    // stored, with the reason in `problem`.
    bool formToConfiguration(QString *problem = nullptr);
    void configurationToForm();
    void clearForm();
    int getWifiModeIndex(int mode) const;
    void setIpAddressesEnabled(bool enabled);
    // The page's record, as last read or rebuilt.
    const TConfiguration &configuration() const { return *m_configuration; }
    // What keeps the form from being stored, empty when it can be.
    QString storeProblem() const;

signals:
    void SignalWidgetBusy(bool busy);
    void SignalSpinnerClose();

public slots:
    void on_checkBox_linkDebugPassEnable_toggled(bool checked);
    void on_checkBox_linkConfigPassEnable_toggled(bool checked);
    void on_checkBox_filterMacEnable_toggled(bool checked);
    void on_buttonReloadConfiguration_clicked();
    void on_comboBoxIpSettings_currentIndexChanged(int index);
    void on_buttonStoreConfiguration_clicked();
    void SlotStoringFinished(int status, QString errorMessage = QString());
    void SlotReadingFinished(int status, QString errorMessage = QString());
    void on_comboBoxApSecureType_currentIndexChanged(int index);
    void on_comboBoxStaSecureType_currentIndexChanged(int index);
    void SlotSelectedDeviceChanged(bool exists);
    void SlotConfigurationOfDeviceChanged(bool exists);
    void SlotStoringStarted();
    void SlotWifiSignalStrength(DEVICE_LINK_STATE state, int16_t signalStrehgth);
    void on_lineEditApPassword_editingFinished();
    void on_lineEditApPassword_textChanged(QString arg1);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createHelpMenus();
    // `trigger`, the button pressed, has the focus again once the procedure has ended.
    void startProcedure(QWidget *trigger);
    void finishProcedure(int status, const QString &errorMessage);
    void updateAvailability();
    void showMessage(const QString &message);

    std::unique_ptr<Ui_DeviceConfig> ui;
    HalvaneInterface *engine;
    MacAddressWidget *macAddress = nullptr;
    std::unique_ptr<TConfiguration> m_configuration;
    QString lastAcceptedApPassword;
    UtilsHalvaneStatus *status = nullptr;
    UtilsHalvaneThread *storingThread = nullptr;
    UtilsHalvaneThread *readingThread = nullptr;
    bool deviceSelected = false;
    bool configurationExists = false;
    bool busy = false;
    UtilsFocusReturn focusReturn{this};
    QList<UtilsHidingWidget *> overlays;
    QMap<int, int> wifiModes;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
};

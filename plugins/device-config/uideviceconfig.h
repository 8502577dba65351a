#pragma once

#include <QCoreApplication>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;
class UtilsIpEdit;
class UtilsTabWidget;

// The configuration page's form: three tabs of framed label/control groups and the button row.
// setupUi builds the controls on the page and binds the page's on_<object>_<signal> slots by
// name; retranslateUi sets every text through the "DeviceConfig" translation context.
class Ui_DeviceConfig
{
    Q_DECLARE_TR_FUNCTIONS(DeviceConfig)

public:
    QVBoxLayout *verticalLayout = nullptr;
    UtilsTabWidget *tabWidget = nullptr;

    QWidget *tab_deviceGeneral = nullptr;
    QFrame *frame_deviceGeneral = nullptr;
    QLabel *label_deviceName = nullptr;
    QLineEdit *lineEditDeviceName = nullptr;
    QLabel *label_manufactureName = nullptr;
    QLineEdit *lineEditManufactureName = nullptr;
    QLabel *label_serialNumber = nullptr;
    QLineEdit *lineEditSerialNumber = nullptr;
    // The two version labels bear each other's names; the texts pair them with their fields.
    QLabel *label_titleFwVersion = nullptr;
    QLineEdit *lineEdit_HWVersion = nullptr;
    QLabel *label_titleHwVersion = nullptr;
    QLineEdit *lineEdit_FwVersion = nullptr;

    QWidget *tab_wifiGeneral = nullptr;
    QLabel *label_2 = nullptr;
    QFrame *line_6 = nullptr;
    QFrame *frame_wifiGeneral = nullptr;
    QLabel *label_interfaceState = nullptr;
    QComboBox *comboBoxInterfaceState = nullptr;
    QLabel *label_antenna = nullptr;
    QComboBox *comboBoxAntenna = nullptr;
    QLabel *label_wifiMode = nullptr;
    QComboBox *comboBoxWiFiMode = nullptr;
    QLabel *label_txPower = nullptr;
    QComboBox *comboBoxTxPower = nullptr;
    QLabel *label_signalStrehgth = nullptr;
    QLineEdit *lineEdit_signalStrehgth = nullptr;
    QLabel *label_3 = nullptr;
    QFrame *line_7 = nullptr;
    QFrame *frame_wifiAPMode_2 = nullptr;
    QLabel *label_4 = nullptr;
    QComboBox *comboBox_scannable = nullptr;
    QLabel *label_ssl = nullptr;
    QComboBox *comboBox_sslConnection = nullptr;
    QLabel *label_filterMac = nullptr;
    QHBoxLayout *horizontalLayout_filterMac = nullptr;
    QLineEdit *lineEdit_filterMacAddressTmp = nullptr;
    QCheckBox *checkBox_filterMacEnable = nullptr;
    QLabel *label_linkDebugPassword = nullptr;
    QLineEdit *lineEdit_linkDebugPassword = nullptr;
    QCheckBox *checkBox_linkDebugPassEnable = nullptr;
    QLabel *label_linkConfigPassword = nullptr;
    QLineEdit *lineEdit_linkConfigPassword = nullptr;
    QCheckBox *checkBox_linkConfigPassEnable = nullptr;

    QWidget *tab_wifiModeSettings = nullptr;
    // The two section titles bear each other's names; the texts are as shown.
    QLabel *label_titleWifiStationMode = nullptr;
    QFrame *line_3 = nullptr;
    QFrame *frame_wifiAPMode = nullptr;
    QLabel *label_apSsid = nullptr;
    QLineEdit *lineEditApSSID = nullptr;
    QLabel *label_apPassword = nullptr;
    QLineEdit *lineEditApPassword = nullptr;
    QLabel *label_apSecureType = nullptr;
    QComboBox *comboBoxApSecureType = nullptr;
    QLabel *label_countryCode = nullptr;
    QComboBox *comboBoxCountryCode = nullptr;
    QLabel *label_apChannel = nullptr;
    QComboBox *comboBoxApChannel = nullptr;
    QLabel *label_titleWifiApMode = nullptr;
    QFrame *line_4 = nullptr;
    QFrame *frame_wifiStationMode = nullptr;
    QLabel *label_staSsid = nullptr;
    QLineEdit *lineEditStaSSID = nullptr;
    QLabel *label_staPassword = nullptr;
    QLineEdit *lineEditStaPassword = nullptr;
    QLabel *label_titleSecureType = nullptr;
    QComboBox *comboBoxStaSecureType = nullptr;
    QLabel *label_ipSettings = nullptr;
    QComboBox *comboBoxIpSettings = nullptr;
    QLabel *label_staIp = nullptr;
    UtilsIpEdit *ipEdit_staIp = nullptr;
    QLabel *label_subnetMask = nullptr;
    UtilsIpEdit *ipEdit_subnetMask = nullptr;
    QLabel *label_gateway = nullptr;
    UtilsIpEdit *ipEdit_gateway = nullptr;
    QLabel *label_dns = nullptr;
    UtilsIpEdit *ipEdit_dns = nullptr;

    QFrame *line_5 = nullptr;
    QHBoxLayout *horizontalLayout_buttons = nullptr;
    QToolButton *buttonReloadConfiguration = nullptr;
    QToolButton *buttonStoreConfiguration = nullptr;

    void setupUi(QWidget *page);
    void retranslateUi(QWidget *page);
    // Sizes what depends on the fonts and the style sheet in effect; called again once the page
    // is polished.
    void fitToStyle();
    // Gives the groups under one tab one label column, so that their controls start at the same
    // distance from the tab's edge whatever their labels' texts and fonts.
    void alignLabelColumns();
    // Gives every octet field of the address editors room for three digits.
    void fitAddressEditors();
};

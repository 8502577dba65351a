/*
 * Moves a device configuration record between the probe and an editable form. Reading and storing
 * each go through a UtilsHalvaneThread that is handed the shared record, m_configuration; the
 * completion signal comes back to a slot here, which closes the spinner and reports the result.
 * After a successful read the record fills the form; before a store the form is checked and then
 * written over the values last read. The flags busy, deviceSelected and configurationExists decide
 * which buttons work, so updateAvailability has to follow a change to any of them.
 */
#include "deviceconfigwidget.h"

#include "configurationcodec.h"
#include "macaddresswidget.h"
#include "uideviceconfig.h"
#include "utilsconstants.h"
#include "utilsdialog.h"
#include "runners/utilshalvanestatus.h"
#include "runners/utilshalvanethread.h"
#include "utilshelpcontextmenu.h"
#include "utilshidingwidget.h"
#include "utilsipedit.h"
#include "utilsmisc.h"
#include "utilstabwidget.h"
#include "utilswaitingspinner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QToolTip>

#include <cstddef>
#include <cstring>

namespace {

// Passed to setText as the field width. setText clears that many bytes, so the value must not
// exceed the size of the record's array.
constexpr int kTextWidth = 32;
constexpr int kWifiPasswordWidth = 64;
// The security types serve both as combo box index and as record value, so the order of the
// entries in the two security boxes must agree with these numbers.
constexpr int kSecureWep = 1;
constexpr int kSecureWpa = 2;
constexpr int kMinimumApPassword = 8;
constexpr int kIndexStaticAddresses = 0;
constexpr int kIndexAutomaticAddresses = 1;
constexpr int kLinkDebug = 1;
constexpr int kLinkConfiguration = 0;
// Qt reports an empty combo box selection as -1, and setting -1 clears the selection.
constexpr int kNoSelection = -1;

// A record value that none of the entries stands for shows no selection.
void showIndex(QComboBox *box, int index)
{
    // With four entries, a value of 7 clears the selection instead of leaving the previous one on
    // display; storedIndex then writes the 7 back unchanged.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : kNoSelection);
}

// A field still showing no selection keeps the value last read.
uint8_t storedIndex(const QComboBox *box, uint8_t lastRead, int offset = 0)
{
    // The offset serves fields that do not count from 0: with offset 1, index 5 is stored as 6.
    // The last read value is returned without the offset, since it is already in record form.
    return box->currentIndex() < 0 ? lastRead : uint8_t(box->currentIndex() + offset);
}

bool isHexKey(const QString &password, int digits)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    // The pattern also matches an empty text, so the length comparison is what enforces the number
    // of digits.
    return password.size() == digits && hex.match(password).hasMatch();
}

// WPA takes a pass phrase of 8 to 63 characters or the key itself as 64 hexadecimal digits; WEP
// takes 5 or 13 characters, or 10 or 26 hexadecimal digits.
QString wifiPasswordProblem(const QString &field, const QString &password, int secureType)
{
    const int length = int(password.size());
    // Lengths 8 to 63 pass whatever the characters are. Length 64 passes only when all of them are
    // hexadecimal digits, and 7 or 65 fail.
    if (secureType == kSecureWpa && (length < 8 || length > 63) && !isHexKey(password, 64))
        return DeviceConfigWidget::tr("%1: a WPA/WPA2 password has 8 to 63 characters, or 64 "
                                      "hexadecimal digits.")
                .arg(field);
    // A text of 10 characters such as "12345abcde" passes as hexadecimal, while "12345vwxyz" is
    // refused because 10 is not a length allowed for plain characters.
    if (secureType == kSecureWep && length != 5 && length != 13 && !isHexKey(password, 10)
        && !isHexKey(password, 26))
        return DeviceConfigWidget::tr("%1: a WEP key has 5 or 13 characters, or 10 or 26 "
                                      "hexadecimal digits.")
                .arg(field);
    // An empty result means the password is accepted. Any other security type, including no
    // selection (-1), ends here without a length check.
    return QString();
}

} // namespace

// Builds the page in a fixed order: the controls first, then the threads and engine signals, then
// the record and overlays, and last the availability, which needs the buttons and overlays to
// exist.
DeviceConfigWidget::DeviceConfigWidget(QWidget *parent, HalvaneInterface *engine)
    : QWidget(parent)
    , ui(std::make_unique<Ui_DeviceConfig>())
    , engine(engine)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Configuration"));

    macAddress = new MacAddressWidget(this);
    macAddress->setObjectName(QStringLiteral("macAddressWidget"));
    macAddress->setToolTip(tr("Only MAC address from which device accepts packages"));
    // The form is laid out with a placeholder line edit, which the MAC address widget replaces.
    // The pointer is cleared afterwards so that nothing goes on using the placeholder.
    UtilsMisc().ReplaceWidgets(ui->lineEdit_filterMacAddressTmp, macAddress);
    ui->lineEdit_filterMacAddressTmp = nullptr;

    // A check box signals only changes, so the initial enabled state of the dependent fields is
    // set here by hand. The address fields get theirs by calling the slot directly.
    ui->lineEdit_linkDebugPassword->setEnabled(ui->checkBox_linkDebugPassEnable->isChecked());
    ui->lineEdit_linkConfigPassword->setEnabled(ui->checkBox_linkConfigPassEnable->isChecked());
    macAddress->setEnabled(ui->checkBox_filterMacEnable->isChecked());
    on_comboBoxIpSettings_currentIndexChanged(ui->comboBoxIpSettings->currentIndex());

    // Both threads and the status object are deleted in the destructor. Reading and storing use
    // separate threads so that each completion signal leads to its own slot.
    storingThread = new UtilsHalvaneThread(engine, nullptr);
    connect(storingThread, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &DeviceConfigWidget::SlotStoringFinished);
    readingThread = new UtilsHalvaneThread(engine, nullptr);
    connect(readingThread, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &DeviceConfigWidget::SlotReadingFinished);
    // The engine is held through an interface type, so its signals are connected by name on the
    // QObject behind it. The signatures in SIGNAL and SLOT are compared as text at run time: a
    // changed parameter type compiles but no longer connects. A null engine gives a null cast and
    // skips the block.
    if (auto *source = dynamic_cast<QObject *>(engine)) {
        connect(source, SIGNAL(SignalSelectedDeviceExists(bool)), this,
                SLOT(SlotSelectedDeviceChanged(bool)));
        connect(source, SIGNAL(SignalConfigurationOfDeviceExists(bool)), this,
                SLOT(SlotConfigurationOfDeviceChanged(bool)));
        connect(source, SIGNAL(SignalWifiSignalStrength(DEVICE_LINK_STATE, int16_t)), this,
                SLOT(SlotWifiSignalStrength(DEVICE_LINK_STATE, int16_t)));
    }
    ui->lineEdit_signalStrehgth->setText(tr("Unavailable through USB"));

    m_configuration = std::make_unique<TConfiguration>();
    std::memset(m_configuration.get(), 0, sizeof(TConfiguration));
    status = new UtilsHalvaneStatus(
            engine, UtilsHalvaneStatus::STATUS_FLAG_AUTH | UtilsHalvaneStatus::STATUS_FLAG_MISC);
    for (QWidget *tab : {ui->tab_deviceGeneral, ui->tab_wifiGeneral, ui->tab_wifiModeSettings})
        overlays.append(new UtilsHidingWidget(tab));
    // Maps the index in the mode box to the mode number in the record: index 0 is mode 0 and index
    // 1 is mode 2. formToConfiguration looks up by key, getWifiModeIndex by value.
    wifiModes = {{0, 0}, {1, 2}};

    createHelpMenus();
    const struct
    {
        UtilsIpEdit *edit;
        const char *tip;
    } addressTips[] = {{ui->ipEdit_staIp, "BRISKTAP Device IP Address"},
                       {ui->ipEdit_subnetMask, "Network Subnet Mask"},
                       {ui->ipEdit_gateway, "Default Gateway Device IP Address"},
                       {ui->ipEdit_dns, "Network DNS Server IP Address"}};
    for (const auto &entry : addressTips) {
        for (uchar i = 0; i < 4; ++i)
            entry.edit->getLineEditWidgets(i)->setToolTip(tr(entry.tip));
    }

    // Nothing is read here; the selection that exists already decides what may be pressed.
    deviceSelected = engine && engine->CheckIfDeviceExists();
    updateAvailability();
}

// Members are destroyed after this body has run, so m_configuration still exists while the threads
// that were given its address are deleted.
DeviceConfigWidget::~DeviceConfigWidget()
{
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        // The guarded pointers turn null when a menu has already been destroyed, which avoids a
        // second deletion.
        if (menu)
            menu->deleteLater();
    }
    delete status;
    delete storingThread;
    delete readingThread;
}

// Qt calls this on each show, not just the first, so fitToStyle has to tolerate being repeated.
void DeviceConfigWidget::showEvent(QShowEvent *event)
{
    // The application's style sheet has given the controls their fonts and padding by now.
    ui->fitToStyle();
    QWidget::showEvent(event);
}

// Has to run after the constructor has created macAddress, because that widget gets a menu too.
// Each anchor is appended after the "#" of the help page name and must exist there under the same
// spelling.
void DeviceConfigWidget::createHelpMenus()
{
    const auto add = [this](QWidget *widget, const char *anchor) {
        helpMenus.append(new UtilsHelpContextMenu(
                widget, QStringLiteral("brisktap_suite.htm#") + QLatin1String(anchor)));
    };
    add(ui->buttonReloadConfiguration, "reload_configuration_button");
    add(ui->buttonStoreConfiguration, "store_configuration_button");
    add(ui->tab_deviceGeneral, "device_general_tab");
    add(ui->lineEditDeviceName, "device_name");
    add(ui->lineEditManufactureName, "manufacturer_name");
    add(ui->lineEditSerialNumber, "serial_number");
    add(ui->lineEdit_HWVersion, "hardware_version");
    add(ui->lineEdit_FwVersion, "firmware_version");
    add(ui->tab_wifiGeneral, "wifi_general_tab");
    add(ui->comboBoxInterfaceState, "interface_state");
    add(ui->comboBoxAntenna, "antenna");
    add(ui->comboBoxWiFiMode, "wifi_mode");
    add(ui->comboBoxTxPower, "tx_power");
    add(ui->comboBox_sslConnection, "ssl");
    add(ui->comboBox_scannable, "scannable");
    // A password field and the check box that enables it share one anchor, so both lead to the
    // same help section.
    add(ui->lineEdit_linkDebugPassword, "link_debug_password");
    add(ui->checkBox_linkDebugPassEnable, "link_debug_password");
    add(ui->lineEdit_linkConfigPassword, "link_config_password");
    add(ui->checkBox_linkConfigPassEnable, "link_config_password");
    add(macAddress, "filter_mac_address");
    add(ui->checkBox_filterMacEnable, "filter_mac_address");
    add(ui->lineEdit_signalStrehgth, "signal_strength");
    add(ui->tab_wifiModeSettings, "wifi_mode_tab");
    add(ui->lineEditApSSID, "ssid");
    add(ui->lineEditApPassword, "password");
    add(ui->comboBoxApSecureType, "secure_type");
    add(ui->comboBoxCountryCode, "country_code");
    add(ui->comboBoxApChannel, "channel");
    add(ui->lineEditStaSSID, "ssid_station_mode");
    add(ui->lineEditStaPassword, "password_station_mode");
    add(ui->comboBoxStaSecureType, "secure_type_station_mode");
    add(ui->comboBoxIpSettings, "ip_settings");
    // An address editor consists of four line edits, one per number, and each needs its own menu
    // to respond wherever the user clicks.
    for (uchar i = 0; i < 4; ++i) {
        add(ui->ipEdit_staIp->getLineEditWidgets(i), "ip_address");
        add(ui->ipEdit_subnetMask->getLineEditWidgets(i), "subnet_mask");
        add(ui->ipEdit_gateway->getLineEditWidgets(i), "gateway");
        add(ui->ipEdit_dns->getLineEditWidgets(i), "dns");
    }
}

// Returns the first problem found, or an empty text when the form may be stored. It changes
// nothing, so it can run both before the confirmation and again in formToConfiguration.
QString DeviceConfigWidget::storeProblem() const
{
    // A character the record cannot hold would be stored as "?", and the probe would then fail
    // to join its network after the restart.
    const struct
    {
        const QLineEdit *field;
        QString name;
    } wifiTexts[] = {{ui->lineEditStaSSID, tr("Station SSID")},
                     {ui->lineEditStaPassword, tr("Station password")},
                     {ui->lineEditApSSID, tr("Access point SSID")},
                     {ui->lineEditApPassword, tr("Access point password")}};
    // The character check comes before the length checks because the record stores one byte per
    // character: once it has passed, the number of characters equals the number of bytes.
    for (const auto &entry : wifiTexts) {
        if (!ConfigurationCodec::isLatin1(entry.field->text()))
            return tr("%1 holds characters the device cannot store.").arg(entry.name);
    }
    // Both networks are checked whichever mode is selected, since both passwords are written to
    // the record.
    QString problem = wifiPasswordProblem(tr("Station password"), ui->lineEditStaPassword->text(),
                                          ui->comboBoxStaSecureType->currentIndex());
    if (problem.isEmpty())
        problem = wifiPasswordProblem(tr("Access point password"),
                                      ui->lineEditApPassword->text(),
                                      ui->comboBoxApSecureType->currentIndex());
    return problem;
}

// Writes the form into the shared record. A refused form returns false before the record is
// touched. The reason goes to `problem`, which may be null and receives an empty text on success.
bool DeviceConfigWidget::formToConfiguration(QString *problem)
{
    const QString reason = storeProblem();
    if (problem)
        *problem = reason;
    if (!reason.isEmpty())
        return false;

    // This copy must be taken before the clearing below. It supplies the power module's data and
    // the values of combo boxes that show no selection.
    const TConfiguration lastRead = *m_configuration;
    TConfiguration &c = *m_configuration;
    // Clears only up to `reserved`; the bytes from there on keep what was last read. A member
    // placed after `reserved` would therefore not be cleared here.
    std::memset(&c, 0, offsetof(TConfiguration, reserved));

    ConfigurationCodec::setText(c.manufacturerName, sizeof c.manufacturerName,
                                ui->lineEditManufactureName->text());
    ConfigurationCodec::setText(c.serialNumber, sizeof c.serialNumber,
                                ui->lineEditSerialNumber->text());
    ConfigurationCodec::setText(c.hardwareVersion, sizeof c.hardwareVersion,
                                ui->lineEdit_HWVersion->text());
    ConfigurationCodec::setText(c.firmwareVersion, sizeof c.firmwareVersion,
                                ui->lineEdit_FwVersion->text());
    // The power module's identity is not edited here: it goes back as it was read.
    std::memcpy(c.powerModuleSerialNumber, lastRead.powerModuleSerialNumber,
                offsetof(TConfiguration, deviceName)
                        - offsetof(TConfiguration, powerModuleSerialNumber));
    ConfigurationCodec::setText(c.deviceName, kTextWidth, ui->lineEditDeviceName->text());

    c.debugLinkPasswordEnabled = ui->checkBox_linkDebugPassEnable->isChecked() ? 1 : 0;
    ConfigurationCodec::setText(c.debugLinkPassword, kTextWidth,
                                ui->lineEdit_linkDebugPassword->text());
    c.configLinkPasswordEnabled = ui->checkBox_linkConfigPassEnable->isChecked() ? 1 : 0;
    ConfigurationCodec::setText(c.configLinkPassword, kTextWidth,
                                ui->lineEdit_linkConfigPassword->text());

    // Index 0 is stored as 0 and any later index as 1. Without a selection the byte last read is
    // kept as it was, even if it was neither 0 nor 1.
    c.scannable = ui->comboBox_scannable->currentIndex() < 0
            ? lastRead.scannable
            : (ui->comboBox_scannable->currentIndex() != 0 ? 1 : 0);
    // The order is reversed here: the first entry means enabled, so index 0 is stored as 1 and
    // index 1 as 0. configurationToForm applies the same reversal.
    c.wifiInterfaceEnabled = ui->comboBoxInterfaceState->currentIndex() < 0
            ? lastRead.wifiInterfaceEnabled
            : (ui->comboBoxInterfaceState->currentIndex() == 0 ? 1 : 0);
    c.antenna = storedIndex(ui->comboBoxAntenna, lastRead.antenna);
    // Index 0 gives mode 0 and index 1 gives mode 2. With no selection the lookup of -1 finds no
    // key and yields the default 2, not the value last read.
    c.wifiMode = uint8_t(wifiModes.value(ui->comboBoxWiFiMode->currentIndex(), 2));
    c.txPower = storedIndex(ui->comboBoxTxPower, lastRead.txPower);
    // The country is stored as the entry's text, not as an index. A code missing from the list
    // shows no selection, and copying the old bytes keeps it from being lost on the next store.
    if (ui->comboBoxCountryCode->currentIndex() < 0)
        std::memcpy(c.countryCode, lastRead.countryCode, sizeof c.countryCode);
    else
        ConfigurationCodec::setText(c.countryCode, sizeof c.countryCode,
                                    ui->comboBoxCountryCode->currentText());
    c.macFilterEnabled = ui->checkBox_filterMacEnable->isChecked() ? 1 : 0;
    // The address is taken over even when the filter is off, so switching the filter off does not
    // discard it.
    macAddress->getMacAddress(c.macFilterAddress);
    c.sslEnabled = ui->comboBox_sslConnection->currentIndex() < 0
            ? lastRead.sslEnabled
            : (ui->comboBox_sslConnection->currentIndex() != 0 ? 1 : 0);

    ConfigurationCodec::setText(c.stationSsid, kTextWidth, ui->lineEditStaSSID->text());
    ConfigurationCodec::setText(c.stationPassword, kWifiPasswordWidth,
                                ui->lineEditStaPassword->text());
    // Counting characters gives the byte count because storeProblem has already refused anything
    // outside Latin-1: a 13 character key is stored with length 13.
    c.stationPasswordLength = uint8_t(ui->lineEditStaPassword->text().size());
    c.stationSecureType = storedIndex(ui->comboBoxStaSecureType, lastRead.stationSecureType);
    c.ipSettings = storedIndex(ui->comboBoxIpSettings, lastRead.ipSettings);
    c.stationIpAddress = ConfigurationCodec::storedAddress(ui->ipEdit_staIp->getAddress());
    c.stationSubnetMask = ConfigurationCodec::storedAddress(ui->ipEdit_subnetMask->getAddress());
    c.stationGateway = ConfigurationCodec::storedAddress(ui->ipEdit_gateway->getAddress());
    c.stationDns = ConfigurationCodec::storedAddress(ui->ipEdit_dns->getAddress());

    ConfigurationCodec::setText(c.apSsid, kTextWidth, ui->lineEditApSSID->text());
    ConfigurationCodec::setText(c.apPassword, kWifiPasswordWidth, ui->lineEditApPassword->text());
    c.apPasswordLength = uint8_t(ui->lineEditApPassword->text().size());
    c.apSecureType = storedIndex(ui->comboBoxApSecureType, lastRead.apSecureType);
    // Channels count from 1 and the box from 0: index 0 is stored as channel 1 and index 10 as
    // channel 11.
    c.apChannel = storedIndex(ui->comboBoxApChannel, lastRead.apChannel, 1);
    return true;
}

// The counterpart of formToConfiguration: an index offset or reversal changed in one must be
// changed in the other, or a read followed by a store alters the record.
void DeviceConfigWidget::configurationToForm()
{
    const TConfiguration &c = *m_configuration;
    const auto text = [](const char *field, size_t width) {
        return ConfigurationCodec::text(field, int(width));
    };
    ui->lineEditDeviceName->setText(text(c.deviceName, sizeof c.deviceName));
    ui->lineEditManufactureName->setText(text(c.manufacturerName, sizeof c.manufacturerName));
    ui->lineEditSerialNumber->setText(text(c.serialNumber, sizeof c.serialNumber));
    ui->lineEdit_HWVersion->setText(text(c.hardwareVersion, sizeof c.hardwareVersion));
    ui->lineEdit_FwVersion->setText(text(c.firmwareVersion, sizeof c.firmwareVersion));

    ui->comboBoxInterfaceState->setCurrentIndex(c.wifiInterfaceEnabled != 0 ? 0 : 1);
    showIndex(ui->comboBoxAntenna, c.antenna);
    // A mode without an entry, such as 1, shows as the first entry rather than as no selection, so
    // a later store writes mode 0.
    ui->comboBoxWiFiMode->setCurrentIndex(getWifiModeIndex(c.wifiMode));
    showIndex(ui->comboBoxTxPower, c.txPower);
    ui->comboBox_scannable->setCurrentIndex(c.scannable != 0 ? 1 : 0);
    ui->comboBox_sslConnection->setCurrentIndex(c.sslEnabled != 0 ? 1 : 0);
    macAddress->setMacAddress(c.macFilterAddress);
    ui->checkBox_filterMacEnable->setChecked(c.macFilterEnabled != 0);
    ui->lineEdit_linkDebugPassword->setText(text(c.debugLinkPassword, sizeof c.debugLinkPassword));
    ui->checkBox_linkDebugPassEnable->setChecked(c.debugLinkPasswordEnabled != 0);
    ui->lineEdit_linkConfigPassword->setText(
            text(c.configLinkPassword, sizeof c.configLinkPassword));
    ui->checkBox_linkConfigPassEnable->setChecked(c.configLinkPasswordEnabled != 0);

    ui->lineEditApSSID->setText(text(c.apSsid, sizeof c.apSsid));
    ui->lineEditApPassword->setText(text(c.apPassword, sizeof c.apPassword));
    // The password just read becomes the one on_lineEditApPassword_editingFinished falls back to,
    // even if it has fewer than 8 characters.
    lastAcceptedApPassword = ui->lineEditApPassword->text();
    showIndex(ui->comboBoxApSecureType, c.apSecureType);
    // findText returns -1 for a code that is not listed, which leaves the box without a selection.
    ui->comboBoxCountryCode->setCurrentIndex(
            ui->comboBoxCountryCode->findText(text(c.countryCode, sizeof c.countryCode)));
    // Channel 6 selects index 5. A stored 0 becomes -1, shows no selection and is written back as
    // 0.
    showIndex(ui->comboBoxApChannel, int(c.apChannel) - 1);

    ui->lineEditStaSSID->setText(text(c.stationSsid, sizeof c.stationSsid));
    ui->lineEditStaPassword->setText(text(c.stationPassword, sizeof c.stationPassword));
    showIndex(ui->comboBoxStaSecureType, c.stationSecureType);
    showIndex(ui->comboBoxIpSettings, c.ipSettings);
    ui->ipEdit_staIp->setAddress(ConfigurationCodec::address(c.stationIpAddress));
    ui->ipEdit_subnetMask->setAddress(ConfigurationCodec::address(c.stationSubnetMask));
    ui->ipEdit_gateway->setAddress(ConfigurationCodec::address(c.stationGateway));
    ui->ipEdit_dns->setAddress(ConfigurationCodec::address(c.stationDns));
    // Texts show from their first character: a field narrower than its text would otherwise
    // scroll to its end and cut the first character (or password dot) in half.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        field->setCursorPosition(0);
}

// Resets what is displayed when the device has no configuration. The record itself is left alone,
// and storing stays disabled because configurationExists is false by then.
void DeviceConfigWidget::clearForm()
{
    ui->lineEditDeviceName->setText(tr("Unknown device"));
    for (QLineEdit *field : {ui->lineEditManufactureName, ui->lineEditSerialNumber,
                             ui->lineEdit_HWVersion, ui->lineEdit_FwVersion})
        field->clear();
    ui->comboBoxInterfaceState->setCurrentIndex(0);
    ui->comboBoxAntenna->setCurrentIndex(0);
    // Goes through the map instead of naming an index: mode 2 is found at index 1.
    ui->comboBoxWiFiMode->setCurrentIndex(getWifiModeIndex(2));
    ui->comboBoxTxPower->setCurrentIndex(0);
    ui->comboBoxCountryCode->setCurrentIndex(0);
    ui->comboBox_scannable->setCurrentIndex(0);
    ui->lineEdit_linkDebugPassword->clear();
    ui->lineEdit_linkConfigPassword->clear();
    ui->checkBox_linkDebugPassEnable->setChecked(false);
    const quint8 noAddress[6] = {};
    macAddress->setMacAddress(noAddress);
    ui->checkBox_filterMacEnable->setChecked(false);
    ui->lineEdit_signalStrehgth->setText(tr("Unavailable through USB"));
    ui->lineEditApSSID->clear();
    ui->comboBoxApSecureType->setCurrentIndex(0);
    ui->lineEditApPassword->clear();
    ui->comboBoxApChannel->setCurrentIndex(0);
    ui->lineEditStaSSID->clear();
    ui->comboBoxStaSecureType->setCurrentIndex(0);
    ui->lineEditStaPassword->clear();
    ui->comboBoxIpSettings->setCurrentIndex(kIndexStaticAddresses);
    for (UtilsIpEdit *edit :
         {ui->ipEdit_staIp, ui->ipEdit_subnetMask, ui->ipEdit_gateway, ui->ipEdit_dns})
        edit->setAddress(0);
}

// Searches the map by value: mode 2 gives 1, mode 0 gives 0, and a mode that is not in the map
// also gives 0.
int DeviceConfigWidget::getWifiModeIndex(int mode) const
{
    for (auto it = wifiModes.cbegin(); it != wifiModes.cend(); ++it) {
        if (it.value() == mode)
            return it.key();
    }
    return 0;
}

void DeviceConfigWidget::setIpAddressesEnabled(bool enabled)
{
    for (UtilsIpEdit *edit :
         {ui->ipEdit_staIp, ui->ipEdit_subnetMask, ui->ipEdit_gateway, ui->ipEdit_dns})
        edit->setEnabled(enabled);
}

void DeviceConfigWidget::on_checkBox_linkDebugPassEnable_toggled(bool checked)
{
    ui->lineEdit_linkDebugPassword->setEnabled(checked);
}

void DeviceConfigWidget::on_checkBox_linkConfigPassEnable_toggled(bool checked)
{
    ui->lineEdit_linkConfigPassword->setEnabled(checked);
}

void DeviceConfigWidget::on_checkBox_filterMacEnable_toggled(bool checked)
{
    if (macAddress)
        macAddress->setEnabled(checked);
}

void DeviceConfigWidget::on_buttonReloadConfiguration_clicked()
{
    // The busy test comes first, so no second request reaches the thread while one is running. A
    // nonzero return means the read did not start, and the page then stays as it is.
    if (busy || readingThread->GetDeviceConfiguration(m_configuration.get()) != 0)
        return;
    startProcedure(ui->buttonReloadConfiguration);
}

void DeviceConfigWidget::on_comboBoxIpSettings_currentIndexChanged(int index)
{
    // An index of -1, set when the record holds an unknown value, matches neither case and leaves
    // the address fields in their current state.
    if (index == kIndexStaticAddresses)
        setIpAddressesEnabled(true);
    else if (index == kIndexAutomaticAddresses)
        setIpAddressesEnabled(false);
}

// Checks the form before asking, so that the user does not confirm a restart for a form that would
// be refused. Nothing is written to the record until the dialog is accepted.
void DeviceConfigWidget::on_buttonStoreConfiguration_clicked()
{
    const QString problem = storeProblem();
    if (!problem.isEmpty()) {
        showMessage(problem);
        return;
    }
    auto *dialog = new UtilsDialog(ui->tabWidget);
    dialog->setObjectName(QStringLiteral("storeConfirmation"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMessage(
            tr("Device will be restarted after storing is finished.\nDo you want to continue?"));
    connect(dialog, &QDialog::accepted, this, &DeviceConfigWidget::SlotStoringStarted);
    // show() returns at once; the store goes on in SlotStoringStarted when the dialog is accepted,
    // and any other way of closing it ends the attempt.
    dialog->show();
}

void DeviceConfigWidget::SlotStoringStarted()
{
    // Another procedure may have begun while the confirmation was open, and writing the form now
    // would change the record under it.
    if (busy)
        return;
    QString problem;
    // The form is checked again here because its texts are read now, not when the button was
    // pressed.
    if (!formToConfiguration(&problem)) {
        showMessage(problem);
        return;
    }
    if (storingThread->SetDeviceConfiguration(m_configuration.get()) != 0)
        return;
    startProcedure(ui->buttonStoreConfiguration);
}

// Called only after a thread has accepted its request, since only a completion slot ends the busy
// state set here.
void DeviceConfigWidget::startProcedure(QWidget *trigger)
{
    // Must come before updateAvailability, which disables the button: a disabled widget loses the
    // keyboard focus, and there would be nothing left to remember.
    focusReturn.start(trigger);
    busy = true;
    auto *spinner = new UtilsWaitingSpinner(this, tr("Operation in progress..."));
    spinner->setAttribute(Qt::WA_DeleteOnClose);
    // Closing also deletes the spinner, which removes this connection, so spinners of earlier
    // procedures do not pile up on the signal.
    connect(this, &DeviceConfigWidget::SignalSpinnerClose, spinner, &QWidget::close);
    spinner->show();
    updateAvailability();
    emit SignalWidgetBusy(true);
}

// The part both completion slots share. They finish the job themselves because reading has to fill
// the form before the buttons are updated. The result is passed to the status object on success as
// well as on failure.
void DeviceConfigWidget::finishProcedure(int result, const QString &errorMessage)
{
    busy = false;
    emit SignalSpinnerClose();
    status->Start(result, errorMessage, ui->tabWidget);
}

void DeviceConfigWidget::SlotStoringFinished(int result, QString errorMessage)
{
    if (result == 0) {
        // The texts exactly as stored, so the next login offers what the probe holds.
        const TConfiguration &c = *m_configuration;
        // Taken from the record rather than the line edits, because setText may have cut the text
        // to the field width or replaced characters with "?".
        engine->SetLinkPassword(ConfigurationCodec::text(c.debugLinkPassword, kTextWidth),
                                kLinkDebug);
        engine->SetLinkPassword(ConfigurationCodec::text(c.configLinkPassword, kTextWidth),
                                kLinkConfiguration);
    }
    finishProcedure(result, errorMessage);
    updateAvailability();
    emit SignalWidgetBusy(false);
    // Comes last because the button can take the focus back only after updateAvailability has
    // enabled it again.
    focusReturn.end();
}

void DeviceConfigWidget::SlotReadingFinished(int result, QString errorMessage)
{
    finishProcedure(result, errorMessage);
    // After a failed read the form and configurationExists stay as they were, so the user's
    // entries are not overwritten.
    if (result == 0) {
        configurationExists = true;
        configurationToForm();
    }
    updateAvailability();
    emit SignalWidgetBusy(false);
    focusReturn.end();
}

void DeviceConfigWidget::on_comboBoxApSecureType_currentIndexChanged(int index)
{
    Q_UNUSED(index);
}

void DeviceConfigWidget::on_comboBoxStaSecureType_currentIndexChanged(int index)
{
    Q_UNUSED(index);
}

void DeviceConfigWidget::SlotSelectedDeviceChanged(bool exists)
{
    // The device flag changes nothing in the form; its contents follow the separate signal about
    // the device's configuration.
    deviceSelected = exists;
    updateAvailability();
}

void DeviceConfigWidget::SlotConfigurationOfDeviceChanged(bool exists)
{
    // The flag is updated even while busy, so the call to updateAvailability at the end of the
    // procedure works with the current value.
    configurationExists = exists;
    // While a procedure runs the record is its own; its completion shows what it read.
    if (!busy) {
        if (exists) {
            // The cached record must be fetched before the form is filled, because
            // configurationToForm reads only m_configuration.
            engine->GetCachedDeviceConfiguration(m_configuration.get());
            configurationToForm();
        } else {
            clearForm();
        }
    }
    updateAvailability();
}

void DeviceConfigWidget::SlotWifiSignalStrength(DEVICE_LINK_STATE state, int16_t signalStrehgth)
{
    // A state of 0 replaces the number by a message; in any other state a strength of -60 is shown
    // as "-60".
    if (int(state) != 0)
        ui->lineEdit_signalStrehgth->setText(QString::number(signalStrehgth));
    else
        ui->lineEdit_signalStrehgth->setText(tr("Device not visible"));
}

void DeviceConfigWidget::on_lineEditApPassword_editingFinished()
{
    const QString text = ui->lineEditApPassword->text();
    // Leaving the field with fewer than 8 characters brings back the last accepted text: after
    // "password1", typing "abc" restores "password1". The test looks at length alone; the rules
    // for each security type are applied by storeProblem when storing.
    if (text.size() >= kMinimumApPassword)
        lastAcceptedApPassword = text;
    else
        ui->lineEditApPassword->setText(lastAcceptedApPassword);
}

void DeviceConfigWidget::on_lineEditApPassword_textChanged(QString arg1)
{
    // The hint appears up to the seventh character and disappears with the eighth. Its display
    // time of 1000000 ms, about 17 minutes, keeps it from timing out while the user types.
    if (arg1.size() >= kMinimumApPassword) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(ui->lineEditApPassword->mapToGlobal(QPoint(6, 10)),
                       tr("Password must contain at least 8 characters"), this, rect(), 1000000);
}

// Derives the buttons and overlays from the three flags alone, so it may be called at any time and
// as often as needed.
void DeviceConfigWidget::updateAvailability()
{
    // Storing without a record read first would write a blank configuration to the probe.
    ui->buttonReloadConfiguration->setEnabled(deviceSelected && !busy);
    ui->buttonStoreConfiguration->setEnabled(deviceSelected && configurationExists && !busy);
    // A missing device takes precedence over a missing configuration. An empty text means there is
    // nothing to report, and the overlays are hidden to free the tabs beneath them.
    const QString info = !deviceSelected ? tr("No device selected")
            : !configurationExists       ? UtilsConstants::WARNING_EMPTY_CONFIG_REGISTRY
                                         : QString();
    for (UtilsHidingWidget *overlay : std::as_const(overlays)) {
        overlay->SetInfoText(info);
        overlay->setVisible(!info.isEmpty());
    }
}

// Shows a refusal without waiting for an answer: the call returns at once, and the dialog deletes
// itself when closed.
void DeviceConfigWidget::showMessage(const QString &message)
{
    auto *dialog = new UtilsDialog(ui->tabWidget);
    dialog->setObjectName(QStringLiteral("storeRefused"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMessage(message);
    dialog->show();
}

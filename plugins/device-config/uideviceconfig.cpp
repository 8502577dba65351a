/*
 * Builds the configuration page in code: three tabs of label and field rows above the reload and
 * store buttons. setupUi creates named controls without texts, retranslateUi writes the captions
 * and item texts, fitToStyle then measures those texts to fix widths, and the page's slots are
 * connected last by object name. The order matters: widths depend on the texts, and slots
 * connected earlier could run on a half-built form. Combo boxes work by position: entries are
 * created blank in a fixed number and filled in place, so an index keeps its meaning when the
 * language changes.
 */
#include "uideviceconfig.h"

#include "utilsipedit.h"
#include "utilsmisc.h"
#include "utilstabwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A line edit keeps 2 pixels on each side of its text, and one more for the cursor.
constexpr int kOctetTextMargins = 2 * 2 + 1;

// The new form comes back through `form`, a variable setupUi reuses, so addRow calls must follow
// the call for their own group. The frame joins the tab layout at once, which makes the groups
// stand in call order.
QFrame *group(QWidget *tab, QVBoxLayout *tabLayout, const char *name, QFormLayout **form)
{
    auto *frame = new QFrame(tab);
    frame->setObjectName(QString::fromLatin1(name));
    *form = new QFormLayout(frame);
    tabLayout->addWidget(frame);
    return frame;
}

// Captions are disabled widgets, so they keep the disabled look whatever the state of the field
// beside them. Their text stays empty until retranslateUi.
QLabel *label(QWidget *parent, const char *name)
{
    auto *result = new QLabel(parent);
    result->setObjectName(QString::fromLatin1(name));
    UtilsMisc().SetProperty(result, "title", true);
    result->setEnabled(false);
    return result;
}

QFrame *separator(QWidget *parent, const char *name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    UtilsMisc misc;
    misc.SetProperty(line, "frame-type", QStringLiteral("line-horizontal"));
    misc.SetProperty(line, "frame-border-color", QStringLiteral("gradient-delimiter"));
    return line;
}

// The object name is what connectSlotsByName matches: the button named buttonStoreConfiguration
// gets its clicked signal tied to on_buttonStoreConfiguration_clicked. Renaming a control without
// its slot loses the connection with no compile error. T needs a constructor that takes just the
// parent.
template<typename T>
T *control(QWidget *parent, const char *name)
{
    auto *result = new T(parent);
    result->setObjectName(QString::fromLatin1(name));
    return result;
}

// `entries` must equal the number of texts retranslateUi writes for this combo. The first blank
// entry becomes current as soon as it is added, so index 0 is the starting choice.
QComboBox *combo(QWidget *parent, const char *name, int entries, int visible = 10)
{
    auto *result = control<QComboBox>(parent, name);
    for (int i = 0; i < entries; ++i)
        result->addItem(QString());
    result->setMaxVisibleItems(visible);
    return result;
}

QLineEdit *readOnlyField(QWidget *parent, const char *name)
{
    auto *result = control<QLineEdit>(parent, name);
    result->setReadOnly(true);
    result->setEnabled(false);
    return result;
}

// A link password is at most 32 characters that Latin-1 holds: what the probe stores is then
// exactly what the engine offers at the next login.
QLineEdit *linkPasswordField(QWidget *parent, const char *name)
{
    auto *result = control<QLineEdit>(parent, name);
    UtilsMisc::ShowAsPassword(result);
    // The validator limits length and character range for typed and pasted text, but does not
    // filter what setText is given. The whole text must match, and zero characters are allowed, so
    // the field can be empty. As a child of the field, the validator is deleted with it.
    result->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[\\x{0001}-\\x{00FF}]{0,32}")), result));
    return result;
}

QCheckBox *enableBox(QWidget *parent, const char *name)
{
    auto *result = control<QCheckBox>(parent, name);
    result->setStyleSheet(QStringLiteral("padding-right: 6px"));
    return result;
}

UtilsIpEdit *ipEdit(QWidget *parent, const char *name)
{
    auto *result = new UtilsIpEdit(parent, 0);
    result->setObjectName(QString::fromLatin1(name));
    UtilsMisc misc;
    misc.SetProperty(result, "border-radius", true);
    misc.SetProperty(result, "frame-border-color", QStringLiteral("gray_level4"));
    return result;
}

// The layout has no parent yet; the form's addRow takes it over. Both widgets already belong to
// the group's frame, so the row arranges them without owning them.
QHBoxLayout *pair(QWidget *first, QWidget *second)
{
    auto *row = new QHBoxLayout;
    row->addWidget(first);
    row->addWidget(second);
    return row;
}

} // namespace

// Expects a page that has no layout yet, and has to run once before fitToStyle or retranslateUi,
// which use the member pointers set here.
void Ui_DeviceConfig::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("DeviceConfig"));
    verticalLayout = new QVBoxLayout(page);
    tabWidget = new UtilsTabWidget(page);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    QFormLayout *form = nullptr;

    // Device General.
    tab_deviceGeneral = control<QWidget>(tabWidget, "tab_deviceGeneral");
    auto *deviceLayout = new QVBoxLayout(tab_deviceGeneral);
    frame_deviceGeneral = group(tab_deviceGeneral, deviceLayout, "frame_deviceGeneral", &form);
    label_deviceName = label(frame_deviceGeneral, "label_deviceName");
    lineEditDeviceName = control<QLineEdit>(frame_deviceGeneral, "lineEditDeviceName");
    form->addRow(label_deviceName, lineEditDeviceName);
    label_manufactureName = label(frame_deviceGeneral, "label_manufactureName");
    lineEditManufactureName = readOnlyField(frame_deviceGeneral, "lineEditManufactureName");
    form->addRow(label_manufactureName, lineEditManufactureName);
    label_serialNumber = label(frame_deviceGeneral, "label_serialNumber");
    lineEditSerialNumber = readOnlyField(frame_deviceGeneral, "lineEditSerialNumber");
    form->addRow(label_serialNumber, lineEditSerialNumber);
    // The label named label_titleFwVersion captions the hardware field, and label_titleHwVersion
    // the firmware field. retranslateUi sets the texts to suit this pairing, so both places must
    // change together.
    label_titleFwVersion = label(frame_deviceGeneral, "label_titleFwVersion");
    lineEdit_HWVersion = readOnlyField(frame_deviceGeneral, "lineEdit_HWVersion");
    form->addRow(label_titleFwVersion, lineEdit_HWVersion);
    label_titleHwVersion = label(frame_deviceGeneral, "label_titleHwVersion");
    lineEdit_FwVersion = control<QLineEdit>(frame_deviceGeneral, "lineEdit_FwVersion");
    lineEdit_FwVersion->setEnabled(false);
    form->addRow(label_titleHwVersion, lineEdit_FwVersion);
    // The stretch takes the spare height, so the rows stay together at the top of the tab.
    deviceLayout->addStretch();
    tabWidget->addTab(tab_deviceGeneral, QString());

    // WiFi General.
    tab_wifiGeneral = control<QWidget>(tabWidget, "tab_wifiGeneral");
    auto *generalLayout = new QVBoxLayout(tab_wifiGeneral);
    label_2 = label(tab_wifiGeneral, "label_2");
    generalLayout->addWidget(label_2);
    line_6 = separator(tab_wifiGeneral, "line_6");
    generalLayout->addWidget(line_6);
    frame_wifiGeneral = group(tab_wifiGeneral, generalLayout, "frame_wifiGeneral", &form);
    label_interfaceState = label(frame_wifiGeneral, "label_interfaceState");
    comboBoxInterfaceState = combo(frame_wifiGeneral, "comboBoxInterfaceState", 2);
    form->addRow(label_interfaceState, comboBoxInterfaceState);
    label_antenna = label(frame_wifiGeneral, "label_antenna");
    comboBoxAntenna = combo(frame_wifiGeneral, "comboBoxAntenna", 2);
    form->addRow(label_antenna, comboBoxAntenna);
    label_wifiMode = label(frame_wifiGeneral, "label_wifiMode");
    comboBoxWiFiMode = combo(frame_wifiGeneral, "comboBoxWiFiMode", 2);
    form->addRow(label_wifiMode, comboBoxWiFiMode);
    label_txPower = label(frame_wifiGeneral, "label_txPower");
    // Sixteen entries for the numbers 0 to 15, so the index equals the number shown; all of them
    // fit the open list of 20.
    comboBoxTxPower = combo(frame_wifiGeneral, "comboBoxTxPower", 16, 20);
    form->addRow(label_txPower, comboBoxTxPower);
    label_signalStrehgth = label(frame_wifiGeneral, "label_signalStrehgth");
    lineEdit_signalStrehgth = control<QLineEdit>(frame_wifiGeneral, "lineEdit_signalStrehgth");
    lineEdit_signalStrehgth->setEnabled(false);
    form->addRow(label_signalStrehgth, lineEdit_signalStrehgth);
    label_3 = label(tab_wifiGeneral, "label_3");
    generalLayout->addWidget(label_3);
    line_7 = separator(tab_wifiGeneral, "line_7");
    generalLayout->addWidget(line_7);
    frame_wifiAPMode_2 = group(tab_wifiGeneral, generalLayout, "frame_wifiAPMode_2", &form);
    label_4 = label(frame_wifiAPMode_2, "label_4");
    comboBox_scannable = combo(frame_wifiAPMode_2, "comboBox_scannable", 2);
    form->addRow(label_4, comboBox_scannable);
    label_ssl = label(frame_wifiAPMode_2, "label_ssl");
    comboBox_sslConnection = combo(frame_wifiAPMode_2, "comboBox_sslConnection", 2);
    form->addRow(label_ssl, comboBox_sslConnection);
    label_filterMac = label(frame_wifiAPMode_2, "label_filterMac");
    // Holds the place of the MAC editor. retranslateUi tests this pointer before using it, so it
    // must read null once the placeholder is gone.
    lineEdit_filterMacAddressTmp
            = control<QLineEdit>(frame_wifiAPMode_2, "lineEdit_filterMacAddressTmp");
    checkBox_filterMacEnable = enableBox(frame_wifiAPMode_2, "checkBox_filterMacEnable");
    // This row stays reachable through a member, so the placeholder in it can be exchanged; the
    // two password rows below go straight to addRow.
    horizontalLayout_filterMac = pair(lineEdit_filterMacAddressTmp, checkBox_filterMacEnable);
    form->addRow(label_filterMac, horizontalLayout_filterMac);
    label_linkDebugPassword = label(frame_wifiAPMode_2, "label_linkDebugPassword");
    lineEdit_linkDebugPassword
            = linkPasswordField(frame_wifiAPMode_2, "lineEdit_linkDebugPassword");
    checkBox_linkDebugPassEnable = enableBox(frame_wifiAPMode_2, "checkBox_linkDebugPassEnable");
    form->addRow(label_linkDebugPassword,
                 pair(lineEdit_linkDebugPassword, checkBox_linkDebugPassEnable));
    label_linkConfigPassword = label(frame_wifiAPMode_2, "label_linkConfigPassword");
    lineEdit_linkConfigPassword
            = linkPasswordField(frame_wifiAPMode_2, "lineEdit_linkConfigPassword");
    checkBox_linkConfigPassEnable
            = enableBox(frame_wifiAPMode_2, "checkBox_linkConfigPassEnable");
    form->addRow(label_linkConfigPassword,
                 pair(lineEdit_linkConfigPassword, checkBox_linkConfigPassEnable));
    generalLayout->addStretch();
    tabWidget->addTab(tab_wifiGeneral, QString());

    // WiFi Mode.
    tab_wifiModeSettings = control<QWidget>(tabWidget, "tab_wifiModeSettings");
    auto *modeLayout = new QVBoxLayout(tab_wifiModeSettings);
    // label_titleWifiStationMode heads the access point group and label_titleWifiApMode the
    // station group: go by the texts in retranslateUi, not by the names.
    label_titleWifiStationMode = label(tab_wifiModeSettings, "label_titleWifiStationMode");
    modeLayout->addWidget(label_titleWifiStationMode);
    line_3 = separator(tab_wifiModeSettings, "line_3");
    modeLayout->addWidget(line_3);
    frame_wifiAPMode = group(tab_wifiModeSettings, modeLayout, "frame_wifiAPMode", &form);
    label_apSsid = label(frame_wifiAPMode, "label_apSsid");
    lineEditApSSID = control<QLineEdit>(frame_wifiAPMode, "lineEditApSSID");
    // The limit counts UTF-16 units, not bytes, so a name with non-ASCII letters can take more
    // than 32 bytes when encoded. It also cuts longer text passed to setText.
    lineEditApSSID->setMaxLength(32);
    form->addRow(label_apSsid, lineEditApSSID);
    label_apPassword = label(frame_wifiAPMode, "label_apPassword");
    lineEditApPassword = control<QLineEdit>(frame_wifiAPMode, "lineEditApPassword");
    lineEditApPassword->setMaxLength(64);
    UtilsMisc::ShowAsPassword(lineEditApPassword);
    form->addRow(label_apPassword, lineEditApPassword);
    label_apSecureType = label(frame_wifiAPMode, "label_apSecureType");
    comboBoxApSecureType = combo(frame_wifiAPMode, "comboBoxApSecureType", 3, 20);
    form->addRow(label_apSecureType, comboBoxApSecureType);
    label_countryCode = label(frame_wifiAPMode, "label_countryCode");
    comboBoxCountryCode = combo(frame_wifiAPMode, "comboBoxCountryCode", 2);
    form->addRow(label_countryCode, comboBoxCountryCode);
    label_apChannel = label(frame_wifiAPMode, "label_apChannel");
    // Channels start at 1 and indexes at 0: channel 6 is entry 5, and the last entry, 12, is
    // channel 13.
    comboBoxApChannel = combo(frame_wifiAPMode, "comboBoxApChannel", 13, 20);
    form->addRow(label_apChannel, comboBoxApChannel);
    label_titleWifiApMode = label(tab_wifiModeSettings, "label_titleWifiApMode");
    modeLayout->addWidget(label_titleWifiApMode);
    line_4 = separator(tab_wifiModeSettings, "line_4");
    modeLayout->addWidget(line_4);
    frame_wifiStationMode
            = group(tab_wifiModeSettings, modeLayout, "frame_wifiStationMode", &form);
    label_staSsid = label(frame_wifiStationMode, "label_staSsid");
    lineEditStaSSID = control<QLineEdit>(frame_wifiStationMode, "lineEditStaSSID");
    lineEditStaSSID->setMaxLength(32);
    form->addRow(label_staSsid, lineEditStaSSID);
    label_staPassword = label(frame_wifiStationMode, "label_staPassword");
    lineEditStaPassword = control<QLineEdit>(frame_wifiStationMode, "lineEditStaPassword");
    lineEditStaPassword->setMaxLength(64);
    UtilsMisc::ShowAsPassword(lineEditStaPassword);
    form->addRow(label_staPassword, lineEditStaPassword);
    label_titleSecureType = label(frame_wifiStationMode, "label_titleSecureType");
    comboBoxStaSecureType = combo(frame_wifiStationMode, "comboBoxStaSecureType", 3);
    form->addRow(label_titleSecureType, comboBoxStaSecureType);
    label_ipSettings = label(frame_wifiStationMode, "label_ipSettings");
    comboBoxIpSettings = combo(frame_wifiStationMode, "comboBoxIpSettings", 2);
    form->addRow(label_ipSettings, comboBoxIpSettings);
    label_staIp = label(frame_wifiStationMode, "label_staIp");
    ipEdit_staIp = ipEdit(frame_wifiStationMode, "ipEdit_staIp");
    form->addRow(label_staIp, ipEdit_staIp);
    label_subnetMask = label(frame_wifiStationMode, "label_subnetMask");
    ipEdit_subnetMask = ipEdit(frame_wifiStationMode, "ipEdit_subnetMask");
    form->addRow(label_subnetMask, ipEdit_subnetMask);
    label_gateway = label(frame_wifiStationMode, "label_gateway");
    ipEdit_gateway = ipEdit(frame_wifiStationMode, "ipEdit_gateway");
    form->addRow(label_gateway, ipEdit_gateway);
    label_dns = label(frame_wifiStationMode, "label_dns");
    ipEdit_dns = ipEdit(frame_wifiStationMode, "ipEdit_dns");
    form->addRow(label_dns, ipEdit_dns);
    modeLayout->addStretch();
    tabWidget->addTab(tab_wifiModeSettings, QString());

    verticalLayout->addWidget(tabWidget);
    line_5 = separator(page, "line_5");
    verticalLayout->addWidget(line_5);
    horizontalLayout_buttons = new QHBoxLayout;
    horizontalLayout_buttons->setObjectName(QStringLiteral("horizontalLayout_buttons"));
    buttonReloadConfiguration = control<QToolButton>(page, "buttonReloadConfiguration");
    buttonStoreConfiguration = control<QToolButton>(page, "buttonStoreConfiguration");
    UtilsMisc misc;
    for (QToolButton *button : {buttonReloadConfiguration, buttonStoreConfiguration}) {
        misc.SetProperty(button, "height-size", QStringLiteral("level3"));
        horizontalLayout_buttons->addWidget(button);
    }
    horizontalLayout_buttons->addStretch();
    verticalLayout->addLayout(horizontalLayout_buttons);

    // Tab goes as the rows stand, top to bottom, and along a row from its field to its check box.
    const QList<QWidget *> order{lineEditDeviceName, lineEditManufactureName, lineEditSerialNumber,
                                 lineEdit_HWVersion, lineEdit_FwVersion, comboBoxInterfaceState,
                                 comboBoxAntenna, comboBoxWiFiMode, comboBoxTxPower,
                                 lineEdit_signalStrehgth, comboBox_scannable,
                                 comboBox_sslConnection, lineEdit_filterMacAddressTmp,
                                 checkBox_filterMacEnable, lineEdit_linkDebugPassword,
                                 checkBox_linkDebugPassEnable, lineEdit_linkConfigPassword,
                                 checkBox_linkConfigPassEnable, lineEditApSSID, lineEditApPassword,
                                 comboBoxApSecureType, comboBoxCountryCode, comboBoxApChannel,
                                 lineEditStaSSID, lineEditStaPassword, comboBoxStaSecureType,
                                 comboBoxIpSettings, ipEdit_staIp, ipEdit_subnetMask,
                                 ipEdit_gateway, ipEdit_dns, buttonReloadConfiguration,
                                 buttonStoreConfiguration};
    // setTabOrder places its second widget after its first, so the pairs are linked front to back:
    // the first pass puts lineEditManufactureName after lineEditDeviceName, the next puts
    // lineEditSerialNumber after that. A control added to the form needs a place in this list as
    // well.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));

    // Texts come before measuring: with blank labels the label columns would be fitted to empty
    // text.
    retranslateUi(page);
    fitToStyle();
    tabWidget->setCurrentIndex(0);
    // Starts with automatic addresses, entry 1. Filling the combo left entry 0 current, so this is
    // a real change and emits currentIndexChanged; doing it before the slots are connected keeps
    // on_comboBoxIpSettings_currentIndexChanged from running during the build.
    comboBoxIpSettings->setCurrentIndex(1);
    // The search covers the children that exist now, so a widget created after setupUi has to be
    // connected by hand.
    QMetaObject::connectSlotsByName(page);
}

// Both steps measure afresh instead of building on earlier widths, so this can be repeated after a
// change of font, style or language, and widths can shrink as well as grow.
void Ui_DeviceConfig::fitToStyle()
{
    alignLabelColumns();
    fitAddressEditors();
}

// Fixes the width of the four address editors to what three digits per octet need. The octets come
// first, so that their new minimums are in place when the editor around them is measured.
void Ui_DeviceConfig::fitAddressEditors()
{
    for (UtilsIpEdit *editor : {ipEdit_staIp, ipEdit_subnetMask, ipEdit_gateway, ipEdit_dns}) {
        for (uchar i = 0; i < 4; ++i) {
            QLineEdit *octet = editor->getLineEditWidgets(i);
            // Three digits, the line edit's own text margins and what the style adds around
            // them (a style sheet's padding and border).
            QStyleOptionFrame option;
            // Hands the octet's state, rectangle and font metrics to the style. The line width of
            // 0 leaves a plain frame out of the sum.
            option.initFrom(octet);
            option.lineWidth = 0;
            // With digits 7 pixels wide, three take 21 and the margins 5, so 26 goes to the style;
            // a style sheet with 3 pixels of padding and a 1 pixel border on each side makes that
            // 34.
            const QSize digits(octet->fontMetrics().horizontalAdvance(QStringLiteral("000"))
                                       + kOctetTextMargins,
                               octet->fontMetrics().height());
            octet->setMinimumWidth(
                    octet->style()->sizeFromContents(QStyle::CT_LineEdit, &option, digits, octet)
                            .width());
        }
        // The width fixed by an earlier run is released first, then the fresh hint becomes both
        // minimum and maximum. A minimum alone would let the layout stretch the editor across the
        // row.
        editor->setMaximumWidth(QWIDGETSIZE_MAX);
        editor->setMinimumWidth(0);
        editor->setMinimumWidth(editor->minimumSizeHint().width());
        editor->setMaximumWidth(editor->minimumWidth());
    }
}

// Separate form layouts size their label columns independently, so two groups on one tab could
// start their fields at different positions. Giving the labels of both groups the width of the
// widest one lines the fields up. The device tab has a single form and is left out.
void Ui_DeviceConfig::alignLabelColumns()
{
    const QList<QList<QFrame *>> tabs{{frame_wifiGeneral, frame_wifiAPMode_2},
                                      {frame_wifiAPMode, frame_wifiStationMode}};
    for (const QList<QFrame *> &groups : tabs) {
        QList<QWidget *> labels;
        for (QFrame *frame : groups) {
            // A frame whose layout is not a form gives null here, and the row loop then ends at
            // once.
            const auto *form = qobject_cast<QFormLayout *>(frame->layout());
            for (int row = 0; form && row < form->rowCount(); ++row) {
                if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole))
                    labels.append(item->widget());
            }
        }
        // A label cell may hold a layout instead of a widget, for which widget() returns null;
        // such entries must go before the loops below dereference them.
        labels.removeAll(nullptr);
        int width = 0;
        for (QWidget *label : std::as_const(labels)) {
            // The old minimum is dropped before the hint is read, so the width follows the present
            // text. Hints of 90, 120 and 75 give 120 for all three labels.
            label->setMinimumWidth(0);
            width = qMax(width, label->sizeHint().width());
        }
        for (QWidget *label : std::as_const(labels))
            label->setMinimumWidth(width);
    }
}

// Writes into existing widgets and creates none, so it can run again for another language. New
// texts need new widths, so fitToStyle has to follow, as it does in setupUi.
void Ui_DeviceConfig::retranslateUi(QWidget *page)
{
    Q_UNUSED(page);
    // Overwriting entries in place keeps the current selection; clearing and refilling the combo
    // would lose it and emit currentIndexChanged. Surplus texts are dropped and surplus entries
    // stay blank.
    const auto setItems = [](QComboBox *box, const QStringList &texts) {
        for (int i = 0; i < texts.size() && i < box->count(); ++i)
            box->setItemText(i, texts.at(i));
    };
    QStringList numbers;
    for (int i = 0; i <= 15; ++i)
        numbers << QString::number(i);
    QStringList channels;
    for (int i = 1; i <= 13; ++i)
        channels << QString::number(i);
    const QStringList secureTypes{tr("Open"), tr("WEP"), tr("WPA/WPA2")};
    const QStringList disabledEnabled{tr("Disabled"), tr("Enabled")};

    // The position is looked up from the tab's page widget, so reordering the addTab calls cannot
    // mix up the captions.
    tabWidget->setTabText(tabWidget->indexOf(tab_deviceGeneral), tr(" Device General "));
    tabWidget->setTabText(tabWidget->indexOf(tab_wifiGeneral), tr(" WiFi General "));
    tabWidget->setTabText(tabWidget->indexOf(tab_wifiModeSettings), tr(" WiFi Mode"));
    UtilsMisc::NameTabsByTheirTexts(tabWidget);

    label_deviceName->setText(tr("Device Name:"));
    label_manufactureName->setText(tr("Manufacturer Name:"));
    label_serialNumber->setText(tr("Serial Number:"));
    label_titleFwVersion->setText(tr("Hardware Version:"));
    label_titleHwVersion->setText(tr("Firmware Version:"));
    // These six fields are emptied, including a device name the user has typed, so after a later
    // run their values have to be filled in again.
    for (QLineEdit *field : {lineEditDeviceName, lineEditManufactureName, lineEditSerialNumber,
                             lineEdit_HWVersion, lineEdit_FwVersion, lineEdit_signalStrehgth})
        field->setText(QString());

    label_2->setText(tr("Control"));
    label_3->setText(tr("Features"));
    label_interfaceState->setText(tr("Interface State:"));
    // Entry 0 is Enabled here, while in the combos filled from disabledEnabled entry 0 is
    // Disabled. Code that turns an index into an on or off value must treat the two kinds
    // differently.
    setItems(comboBoxInterfaceState, {tr("Enabled"), tr("Disabled")});
    comboBoxInterfaceState->setToolTip(tr("WiFi Enable/Disable"));
    label_antenna->setText(tr("Antenna:"));
    setItems(comboBoxAntenna, {tr("External"), tr("Internal")});
    comboBoxAntenna->setToolTip(tr("Antenna Selection"));
    label_wifiMode->setText(tr("WiFi Mode:"));
    // Entry 0 is Station Mode and entry 1 AP Mode, the reverse of the group order on the WiFi Mode
    // tab. Swapping the texts would change what an index means.
    setItems(comboBoxWiFiMode, {tr("Station Mode"), tr("AP Mode")});
    comboBoxWiFiMode->setToolTip(tr("Router/Access Point Mode "));
    label_txPower->setText(tr("Tx Power:"));
    setItems(comboBoxTxPower, numbers);
    comboBoxTxPower->setToolTip(tr("Transmitter Power"));
    label_signalStrehgth->setText(tr("Signal Level (dBm):"));
    lineEdit_signalStrehgth->setToolTip(tr("WiFi Signal Strength"));

    label_4->setText(tr("Scannable:"));
    setItems(comboBox_scannable, disabledEnabled);
    comboBox_scannable->setToolTip(tr("Set the visibility of the device on scan process"));
    label_ssl->setText(tr("SSL:"));
    setItems(comboBox_sslConnection, disabledEnabled);
    comboBox_sslConnection->setToolTip(tr("SSL Encryption"));
    label_filterMac->setText(tr("Filter MAC:"));
    // The page replaces the placeholder by its MAC editor once the form is built.
    if (lineEdit_filterMacAddressTmp)
        lineEdit_filterMacAddressTmp->setToolTip(
                tr("Only MAC address from which device accepts packages"));
    checkBox_filterMacEnable->setText(tr("Enable"));
    checkBox_filterMacEnable->setToolTip(
            tr("Only MAC address from which device accepts packages"));
    label_linkDebugPassword->setText(tr("Debug Link Password:"));
    lineEdit_linkDebugPassword->setToolTip(tr("Password for protecting Debug Link"));
    checkBox_linkDebugPassEnable->setText(tr("Enable"));
    checkBox_linkDebugPassEnable->setToolTip(tr("Device's Pairing Pasword"));
    label_linkConfigPassword->setText(tr("Config Link Password:"));
    lineEdit_linkConfigPassword->setToolTip(tr("Password for protecting Config Link"));
    checkBox_linkConfigPassEnable->setText(tr("Enable"));
    checkBox_linkConfigPassEnable->setToolTip(tr("Device's Pairing Pasword"));

    label_titleWifiStationMode->setText(tr("Access Point Mode"));
    label_titleWifiStationMode->setToolTip(tr("Configuration if no router is used"));
    label_apSsid->setText(tr("SSID:"));
    lineEditApSSID->setToolTip(tr("Network Name"));
    label_apPassword->setText(tr("Password:"));
    lineEditApPassword->setToolTip(tr("Network Password"));
    label_apSecureType->setText(tr("Secure Type:"));
    setItems(comboBoxApSecureType, secureTypes);
    comboBoxApSecureType->setToolTip(tr("Encryption Type"));
    label_countryCode->setText(tr("Country Code:"));
    setItems(comboBoxCountryCode, {tr("EU"), tr("USA")});
    comboBoxCountryCode->setToolTip(tr("WiFi Country Code"));
    label_apChannel->setText(tr("Channel:"));
    setItems(comboBoxApChannel, channels);
    comboBoxApChannel->setToolTip(tr("Select Channel"));

    label_titleWifiApMode->setText(tr("Station Mode"));
    label_titleWifiApMode->setToolTip(tr("Configuration if a router is used"));
    label_staSsid->setText(tr("SSID:"));
    lineEditStaSSID->setToolTip(tr("Network Name"));
    label_staPassword->setText(tr("Password:"));
    lineEditStaPassword->setToolTip(tr("Network Password"));
    label_titleSecureType->setText(tr("Secure Type:"));
    setItems(comboBoxStaSecureType, secureTypes);
    comboBoxStaSecureType->setToolTip(tr("Encryption Type"));
    label_ipSettings->setText(tr("IP Settings:"));
    // The order fixes the index: 0 for static addresses, 1 for automatic ones, which is the entry
    // setupUi selects.
    setItems(comboBoxIpSettings,
             {tr("Use following static IP addresses"), tr("Obtain IP address automatically")});
    comboBoxIpSettings->setToolTip(tr("How to configure  IP settings "));
    label_staIp->setText(tr("IP Address:"));
    label_subnetMask->setText(tr("Subnet Mask:"));
    label_gateway->setText(tr("Gateway:"));
    label_dns->setText(tr("DNS:"));

    buttonReloadConfiguration->setText(tr("RELOAD CONFIGURATION"));
    buttonReloadConfiguration->setToolTip(tr("Read selected device's configuration"));
    buttonStoreConfiguration->setText(tr("STORE CONFIGURATION"));
    buttonStoreConfiguration->setToolTip(tr("Write configuration to selected device  "));
    // Runs last, when the labels already carry their texts in the current language.
    UtilsMisc::NameFieldsByTheirLabels(page);
}

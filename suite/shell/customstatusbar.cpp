/*
 * Builds the status strip with its logo, device name and indicator icons, and turns device, power
 * and notification updates into what they show. SlotStatusbarUpdate hands the name to
 * setDeviceText and the link state to setPowerStatus, which forwards it to setLinkState, so one
 * update refreshes the label and both icons. Icon images are picked by style sheet rules matching
 * dynamic properties written here. Clicks leave as signals, start a find command on the runner,
 * switch the theme or open the notification dialog. buildForm creates the widgets and wires the
 * button handlers, so it has to run before anything else touches a button.
 */
#include "customstatusbar.h"

#include "statusbarnotificationdialog.h"
#include "runners/utilshalvanethread.h"
#include "utilslabel.h"
#include "utilsmisc.h"
#include "utilsnotifications.h"
#include "utilsstylesheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

const QString kThemeButtonStyle = QStringLiteral(
        "background: hsva(   0.0,    0.0%,    0.0%,   0.0% );\nborder: 0px;\ncolor: gray");

// The link-type and link-state strings must match those setLinkState writes. A closed link has no
// rule of its own: setLinkState disables the button, and the :disabled rule then supplies the dark
// image.
const QString kConnectionStyle = QStringLiteral(
        "QToolButton[link-type=\"link-type-wifi\"] { padding: 6px; }\n"
        "QToolButton[link-type=\"link-type-wifi\"][link-state=\"link-state-available\"] "
        "{ image: url(:/images/wifi_indicator_yellow.svg); }\n"
        "QToolButton[link-type=\"link-type-wifi\"][link-state=\"link-state-blocked\"] "
        "{ image: url(:/images/wifi_indicator_red.svg); }\n"
        "QToolButton[link-type=\"link-type-wifi\"]:disabled "
        "{ image: url(:/images/wifi_indicator_dark.svg); }\n"
        "QToolButton[link-type=\"link-type-usb\"] { padding: 4px; }\n"
        "QToolButton[link-type=\"link-type-usb\"][link-state=\"link-state-available\"] "
        "{ image: url(:/images/usb_indicator_yellow.png); }\n"
        "QToolButton[link-type=\"link-type-usb\"][link-state=\"link-state-blocked\"] "
        "{ image: url(:/images/usb_indicator_red.png); }\n"
        "QToolButton[link-type=\"link-type-usb\"]:disabled "
        "{ image: url(:/images/usb_indicator_dark.png); }");

// The dark image is reached in two ways: by the "disabled" value of power-status, which
// setPowerStatus writes while the button itself stays clickable, and by a button that really is
// disabled.
const QString kPowerStyle = QStringLiteral(
        "QToolButton { padding: 4px; }\n"
        "QToolButton[power-status=\"enabled\"] { image: url(:/images/statusbar_power_yellow.svg); }\n"
        "QToolButton[power-status=\"error\"] { image: url(:/images/statusbar_power_red.svg); }\n"
        "QToolButton[power-status=\"disabled\"], QToolButton:disabled "
        "{ image: url(:/images/statusbar_power_dark.svg); }");

const QString kNotificationStyle = QStringLiteral(
        "QToolButton { padding: 5px; image: url(:/images/notification_yellow.svg); }\n"
        "QToolButton:disabled { image: url(:/images/notification_dark.svg); }");

constexpr int kDotSize = 5;
// Measured from the button's right and bottom edges to the dot's top left corner, so it has to be
// larger than kDotSize for the dot to clear the edge: 7 - 5 leaves a 2 pixel gap.
constexpr int kDotInset = 7;

} // namespace

CustomStatusbar::CustomStatusbar(QWidget *parent)
    : QFrame(parent)
    , notifications(UtilsNotifications::getInstance())
{
    buildForm();
    // The icon and the divider beside it stay hidden until SlotNotificationListUpdated finds a
    // pending notification.
    toolButton_notificationIcon->hide();
    line_5->hide();
    connect(&notifications, &UtilsNotifications::signalNotificationsUpdated, this,
            &CustomStatusbar::SlotNotificationListUpdated);
    setProperty("type", "status_bar");

    // A child of the power button, so it is drawn over the icon and disappears with it. No layout
    // manages it; showEvent places it.
    powerNotificationDot = new QWidget(toolButton_powerStatusIcon);
    powerNotificationDot->setObjectName(QStringLiteral("powerNotificationDot"));
    powerNotificationDot->setFixedSize(kDotSize, kDotSize);
    powerNotificationDot->setProperty("background-color", "red");
    powerNotificationDot->hide();

    // Gives both icons their properties and tooltips before the first device update arrives.
    setPowerStatus(0, 0);
    toolButton_styleDark->hide();
    toolButton_styleLight->hide();
    line_4->hide();
    toolButton_powerStatusIcon->hide();
}

CustomStatusbar::~CustomStatusbar()
{
    disconnect(labelConnection);
    // The runner's destruction waits for a find command still on its way.
    delete runner;
}

void CustomStatusbar::buildForm()
{
    setWindowTitle(QStringLiteral("Form"));
    setProperty("background-color", "window-frame");
    // The type selector keeps these border rules on the bar itself; without it they would cascade
    // to the child widgets. The top border is left alone.
    setStyleSheet(QStringLiteral("CustomStatusbar\n{\n\tborder-radius: 0px;\n    border-left: 0px;\n"
                                 "    border-right: 0px;\n    border-bottom: 0px;\n}"));
    auto *horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumWidth(150);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap(QStringLiteral(":/images/logo_qforge.png")));
    horizontalLayout->addWidget(label);
    // Takes up the spare width, so the logo stays on the left and everything added after it moves
    // to the right end.
    horizontalLayout->addStretch(1);

    toolButton_styleDark = new QToolButton(this);
    toolButton_styleDark->setObjectName(QStringLiteral("toolButton_styleDark"));
    toolButton_styleDark->setText(QStringLiteral("Dark"));
    toolButton_styleLight = new QToolButton(this);
    toolButton_styleLight->setObjectName(QStringLiteral("toolButton_styleLight"));
    toolButton_styleLight->setText(QStringLiteral("Light"));
    for (QToolButton *button : {toolButton_styleDark, toolButton_styleLight}) {
        button->setStyleSheet(kThemeButtonStyle);
        button->setIconSize(QSize(20, 20));
        horizontalLayout->addWidget(button);
    }

    auto *frame_selectedDevice = new QFrame(this);
    frame_selectedDevice->setObjectName(QStringLiteral("frame_selectedDevice"));
    frame_selectedDevice->setMinimumWidth(100);
    auto *horizontalLayout_2 = new QHBoxLayout(frame_selectedDevice);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    label_titleSelectedDevice = new QLabel(QStringLiteral("Selected Device:"), frame_selectedDevice);
    label_titleSelectedDevice->setObjectName(QStringLiteral("label_titleSelectedDevice"));
    label_titleSelectedDevice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_titleSelectedDevice->setProperty("font-size", "medium");
    label_selectedDevice = new UtilsLabel(frame_selectedDevice);
    label_selectedDevice->setObjectName(QStringLiteral("label_selectedDevice"));
    // Probe names come from the probe (descriptors, discovery replies): never read as markup.
    label_selectedDevice->setTextFormat(Qt::PlainText);
    // Shown until the first setDeviceText call, which is also what first makes the label react to
    // clicks.
    label_selectedDevice->setText(QStringLiteral("Device Name"));
    label_selectedDevice->setStyleSheet(QStringLiteral("border: 0px;"));
    label_selectedDevice->setMargin(6);
    label_selectedDevice->setProperty("font-size", "medium");
    horizontalLayout_2->addWidget(label_titleSelectedDevice);
    horizontalLayout_2->addWidget(label_selectedDevice);
    horizontalLayout->addWidget(frame_selectedDevice);

    auto *frame_icons = new QFrame(this);
    frame_icons->setObjectName(QStringLiteral("frame_icons"));
    frame_icons->setFrameShape(QFrame::StyledPanel);
    frame_icons->setFrameShadow(QFrame::Raised);
    auto *horizontalLayout_4 = new QHBoxLayout(frame_icons);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setContentsMargins(0, 0, 0, 0);
    addLine(horizontalLayout_4, "line");
    toolButton_connectionIcon
            = addIconButton(horizontalLayout_4, "toolButton_connectionIcon", kConnectionStyle);
    toolButton_connectionIcon->setProperty("communication-type", "usb");
    line_4 = addLine(horizontalLayout_4, "line_4");
    toolButton_powerStatusIcon
            = addIconButton(horizontalLayout_4, "toolButton_powerStatusIcon", kPowerStyle);
    line_5 = addLine(horizontalLayout_4, "line_5");
    toolButton_notificationIcon
            = addIconButton(horizontalLayout_4, "toolButton_notificationIcon", kNotificationStyle);
    // Overrides the NoFocus set by addIconButton, so Tab reaches this icon while the other two
    // stay mouse only.
    toolButton_notificationIcon->setFocusPolicy(Qt::TabFocus);
    toolButton_notificationIcon->setToolTip(QStringLiteral("New notifications are available"));
    addLine(horizontalLayout_4, "line_3");
    horizontalLayout->addWidget(frame_icons);

    // Connects slots named on_<object name>_<signal> to matching children. It has to come after
    // the buttons exist and are named; renaming a button or its slot alone breaks the connection
    // without a compile error.
    QMetaObject::connectSlotsByName(this);
}

// The layout must already be installed on a widget, since that widget becomes the button's parent.
// The name doubles as the key by which connectSlotsByName finds the click handler.
QToolButton *CustomStatusbar::addIconButton(QHBoxLayout *layout, const char *name,
                                            const QString &styleSheet)
{
    auto *button = new QToolButton(layout->parentWidget());
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(30, 25);
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("type", "transparent");
    button->setStyleSheet(styleSheet);
    layout->addWidget(button);
    return button;
}

// Returns the divider so that a caller can keep it and hide it along with its icon, as is done for
// line_4 and line_5; the outer two are permanent and their pointers are dropped.
QFrame *CustomStatusbar::addLine(QHBoxLayout *layout, const char *name)
{
    auto *line = new QFrame(layout->parentWidget());
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::VLine);
    line->setMaximumSize(1, 20);
    line->setProperty("frame-type", "line-vertical");
    line->setProperty("frame-border-color", "app-frame");
    layout->addWidget(line);
    return line;
}

// The old runner is destroyed before a new one is made, so a find command still under way ends
// before the engine is swapped. A null engine leaves no runner, and clicks on the connection icon
// then do nothing.
void CustomStatusbar::setHalvane(HalvaneInterface *engine)
{
    delete runner;
    runner = engine ? new UtilsHalvaneThread(engine) : nullptr;
}

void CustomStatusbar::setDeviceText(const QString &text)
{
    // Drops the previous click target first; otherwise connections would pile up and one click
    // would ask for both configuration and scanning, or for the same one several times.
    disconnect(labelConnection);
    QString shown = text;
    if (!text.isEmpty()) {
        label_selectedDevice->setToolTip(QStringLiteral("Configure device"));
        labelConnection = connect(label_selectedDevice, &UtilsLabel::signalClicked, this,
                                  &CustomStatusbar::SignalShowConfiguration);
    } else {
        shown = QStringLiteral("None");
        label_selectedDevice->setToolTip(QStringLiteral("Find devices"));
        labelConnection = connect(label_selectedDevice, &UtilsLabel::signalClicked, this,
                                  &CustomStatusbar::SignalShowScanning);
    }
    label_selectedDevice->setText(shown);
}

StatusbarNotificationDialog *CustomStatusbar::notificationList() const
{
    return notificationDialog;
}

// Returns the text on screen, not the name last passed in: after setDeviceText with an empty
// string this is "None".
QString CustomStatusbar::deviceText() const
{
    return label_selectedDevice->text();
}

void CustomStatusbar::setLinkState(int state, int type)
{
    UtilsMisc misc;
    switch (state) {
    case DEVICE_LINK_AVAILABLE:
        toolButton_connectionIcon->setToolTip(QStringLiteral("Link is available"));
        misc.SetProperty(toolButton_connectionIcon, "link-state", "link-state-available");
        toolButton_connectionIcon->setEnabled(true);
        break;
    case DEVICE_LINK_BLOCKED:
        toolButton_connectionIcon->setToolTip(QStringLiteral("Link is blocked"));
        misc.SetProperty(toolButton_connectionIcon, "link-state", "link-state-blocked");
        toolButton_connectionIcon->setEnabled(true);
        break;
    case DEVICE_LINK_CLOSED:
        toolButton_connectionIcon->setToolTip(QStringLiteral("Link is closed"));
        misc.SetProperty(toolButton_connectionIcon, "link-state", "link-state-closed");
        toolButton_connectionIcon->setEnabled(false);
        break;
    // Any other state clears link-state, so no coloured image matches, and leaves the button
    // enabled or disabled as it was.
    default:
        toolButton_connectionIcon->setToolTip(QStringLiteral("Not available"));
        misc.SetProperty(toolButton_connectionIcon, "link-state", QString());
        break;
    }
    // Every type other than COMMUNICATION_USB_HID gets the Wi-Fi look.
    misc.SetProperty(toolButton_connectionIcon, "link-type",
                     type == COMMUNICATION_USB_HID ? "link-type-usb" : "link-type-wifi");
}

// Updates the connection icon as well as the power icon, so callers need no separate setLinkState
// call.
void CustomStatusbar::setPowerStatus(int state, int type)
{
    setLinkState(state, type);
    // Holds for every state but an available link, a blocked one included. With an available link
    // and monitoring off the status is still "disabled", but the tooltip says that monitoring is
    // disabled instead of "No connected device".
    const char *status = "disabled";
    QString tip = QStringLiteral("No connected device");
    if (state == DEVICE_LINK_AVAILABLE) {
        status = monitoringActive ? "enabled" : "disabled";
        tip = monitoringActive ? QStringLiteral("Power monitoring is enabled")
                               : QStringLiteral("Power monitoring is disabled");
    }
    UtilsMisc().SetProperty(toolButton_powerStatusIcon, "power-status", status);
    toolButton_powerStatusIcon->setToolTip(tip);
}

void CustomStatusbar::SlotStatusbarUpdate(DEVICE_LINK_STATE state, QString deviceName,
                                          COMMUNICATION_TYPE type)
{
    setDeviceText(deviceName);
    setPowerStatus(int(state), int(type));
}

// Only stores the flag. The power icon and its tooltip pick it up the next time setPowerStatus
// runs, so send this before the device update that should show it.
void CustomStatusbar::SlotMonitoringActive(bool active)
{
    monitoringActive = active;
}

// A count of 0 hides the dot and any other shows it, even after a click has dismissed it. With a
// count of 3, the first click on the power icon asks for the notifications and hides the dot, and
// the next click asks for the power options.
void CustomStatusbar::SlotNumberOfPowerNotificationsChanged(int count)
{
    powerNotifications = count;
    powerNotificationDot->setVisible(count != 0);
}

// Reads the current list anew on each signal, so repeated or merged updates do no harm. The
// divider follows the icon to avoid a stray line.
void CustomStatusbar::SlotNotificationListUpdated()
{
    const bool pending = !notifications.getNotificationTypes().isEmpty();
    toolButton_notificationIcon->setVisible(pending);
    line_5->setVisible(pending);
}

void CustomStatusbar::on_toolButton_connectionIcon_clicked()
{
    // One find command at a time: a second start on a busy runner would be refused anyway.
    if (runner && !runner->IsProcedureInProgress())
        runner->FindDevice();
}

void CustomStatusbar::on_toolButton_powerStatusIcon_clicked()
{
    // The dot's own state: the power button itself may be hidden.
    if (!powerNotificationDot->isHidden()) {
        // Emitted before the dot is hidden, so a directly connected receiver that reports a new
        // count meanwhile still ends up with the dot hidden.
        emit SignalShowPowerNotifications();
        powerNotificationDot->hide();
    } else {
        emit SignalShowPowerOptions();
    }
}

void CustomStatusbar::on_toolButton_notificationIcon_clicked()
{
    // One dialog at a time: further clicks are ignored while the pointer is set.
    if (notificationDialog)
        return;
    notificationDialog = new StatusbarNotificationDialog(this);
    notificationDialog->show();
}

void CustomStatusbar::on_toolButton_styleDark_clicked()
{
    applyTheme(QStringLiteral(":/styles/theme_dark.xml"));
}

void CustomStatusbar::on_toolButton_styleLight_clicked()
{
    applyTheme(QStringLiteral(":/styles/theme_light.xml"));
}

// Fills the markers of the common style sheet from the theme file and replaces the whole
// application's sheet with the result. Sheets set on single widgets, such as the icon styles
// above, stay in force alongside it.
void CustomStatusbar::applyTheme(const QString &themeFile)
{
    UtilsStyleSheet styleSheet(QStringLiteral(":/styles/style.qss"));
    qApp->setStyleSheet(styleSheet.replaceXmlMarkers(themeFile));
}

// Places the dot from the button's size at that moment: on a button of the minimum 30 by 25 it
// goes to 23, 18.
void CustomStatusbar::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    powerNotificationDot->move(toolButton_powerStatusIcon->width() - kDotInset,
                               toolButton_powerStatusIcon->height() - kDotInset);
}

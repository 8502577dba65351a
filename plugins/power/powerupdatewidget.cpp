/*
 * Shows the power module's serial number and versions and takes the user through a firmware
 * update. A click on the update button checks the link and creates a worker; once that reports
 * bootloader mode, a confirmation dialog either starts the write or has the worker reset the
 * bootloader. Progress, log lines and new versions come back through the slots, and
 * slotBootloadingFinished drops the worker. The worker pointer doubles as the busy flag: while it
 * is set, the button is disabled and a click starts nothing.
 */
#include "powerupdatewidget.h"

#include "halvaneinterface.h"
#include "link/records/tconfiguration.h"
#include "link/records/tselecteddevice.h"
#include "powerdriver.h"
#include "powerupdateworker.h"
#include "utilsconstants.h"
#include "utilsdialog.h"
#include "utilshidingwidget.h"
#include "utilsmisc.h"
#include "utilsprogressbar.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtEndian>

namespace {
const QString kDefaultFirmware = QStringLiteral("://bin/pm_enc");
const QString kNotAvailable = QStringLiteral("Firmware not available.");
const QString kUnknownPowerModule = QStringLiteral("Unknown power module.");

QLabel *label(const QString &name, const QString &text, bool title, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (title)
        l->setProperty("title", true);
    l->setProperty("font-size", QStringLiteral("medium"));
    return l;
}

// A configuration text: up to 16 bytes, read up to the first NUL.
QString text16(const char *field)
{
    return QString::fromLatin1(field, int(qstrnlen(field, 16)));
}
} // namespace

PowerUpdateWidget::PowerUpdateWidget(QWidget *parent, PowerDriver *driver)
    : QWidget(parent)
    , driver(driver)
{
    setWindowTitle(QStringLiteral("Form"));
    setObjectName(QStringLiteral("Update"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame_main = new QFrame(this);
    frame_main->setObjectName(QStringLiteral("frame_main"));
    outer->addWidget(frame_main);
    auto *mainLayout = new QVBoxLayout(frame_main);
    auto *frame_info = new QFrame(frame_main);
    frame_info->setObjectName(QStringLiteral("frame_info"));
    auto *grid = new QGridLayout(frame_info);
    grid->addWidget(label(QStringLiteral("label_deviceSerialTitle"), QStringLiteral("Serial:"),
                          true, frame_info),
                    0, 0);
    grid->addWidget(label(QStringLiteral("label_hardwareVersionTitle"),
                          QStringLiteral("HW Version:"), true, frame_info),
                    1, 0);
    grid->addWidget(label(QStringLiteral("label_currentVersionTitle"),
                          QStringLiteral("Current FW Version:"), true, frame_info),
                    3, 0);
    grid->addWidget(label(QStringLiteral("label_availableVersionTitle"),
                          QStringLiteral("Available FW Version:"), true, frame_info),
                    4, 0);
    label_deviceSerial = label(QStringLiteral("label_deviceSerial"), QString(), false, frame_info);
    label_hardwareVersion
            = label(QStringLiteral("label_hardwareVersion"), QString(), false, frame_info);
    label_currentVersion
            = label(QStringLiteral("label_currentVersion"), QString(), false, frame_info);
    label_availableVersion
            = label(QStringLiteral("label_availableVersion"), QString(), false, frame_info);
    grid->addWidget(label_deviceSerial, 0, 1);
    grid->addWidget(label_hardwareVersion, 1, 1);
    // Row 2 holds no widgets; its height is the gap between the hardware rows and the firmware
    // versions.
    grid->setRowMinimumHeight(2, 12);
    grid->addWidget(label_currentVersion, 3, 1);
    grid->addWidget(label_availableVersion, 4, 1);
    grid->setColumnStretch(1, 1);
    mainLayout->addWidget(frame_info);
    frame_logger = new UtilsLogger(frame_main, 400, 1000);
    frame_logger->setObjectName(QStringLiteral("frame_logger"));
    frame_logger->setProperty("frame-border-color", QStringLiteral("gray_level4"));
    mainLayout->addWidget(frame_logger, 1);
    // Reserves the place between log and button for the animated bar that ReplaceWidgets puts
    // there below.
    auto *placeholder = new QProgressBar(frame_main);
    placeholder->setObjectName(QStringLiteral("progressBar_tmpStatus"));
    placeholder->setValue(0);
    placeholder->setTextVisible(false);
    placeholder->setMaximumHeight(5);
    mainLayout->addWidget(placeholder);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_ctrlButtons"));
    toolButton_updateFw = new QToolButton(frame_main);
    toolButton_updateFw->setObjectName(QStringLiteral("toolButton_updateFw"));
    toolButton_updateFw->setText(QStringLiteral("UPDATE FIRMWARE"));
    toolButton_updateFw->setToolTip(QStringLiteral("Start Power Module firmware update"));
    toolButton_updateFw->setMinimumWidth(172);
    toolButton_updateFw->setProperty("height-size", QStringLiteral("level3"));
    buttons->addStretch();
    buttons->addWidget(toolButton_updateFw);
    buttons->addStretch();
    mainLayout->addLayout(buttons);
    connect(toolButton_updateFw, &QToolButton::clicked, this,
            &PowerUpdateWidget::on_toolButton_updateFw_clicked);

    progress = new UtilsProgressBar(nullptr);
    progress->setObjectName(QStringLiteral("progressBar_status"));
    progress->setTextVisible(false);
    progress->setAnimationDuration(40);
    UtilsMisc().ReplaceWidgets(placeholder, progress);

    // Both calls write to the labels, and the first also sets the button's state, so they must
    // come after those widgets are created.
    setFirmwareFile(kDefaultFirmware);
    slotConfigurationOfDeviceChanged(true);
    frame_logger->setContentsMargins(0, 0, 0, 0);
    overlay = new UtilsHidingWidget(frame_main);
    overlay->SetInfoText(kUnknownPowerModule);
    overlay->hide();
}

PowerUpdateWidget::~PowerUpdateWidget()
{
    // The worker goes while the page and its child widgets still exist; with no update running
    // this deletes a null pointer, which does nothing.
    delete worker.data();
}

// Checks the layout: four bytes not examined here, a little-endian version length in bytes 4 to 7,
// the version text, then the image in whole blocks. With a length of 5, the version fills bytes 8
// to 12 and the image starts at byte 13. The version is written only when the whole check passes.
bool PowerUpdateWidget::readContainerVersion(const QByteArray &container, QString *version)
{
    if (container.size() < 8)
        return false;
    // Kept unsigned and 64 bits wide, so a huge length such as 0xFFFFFFFF is refused by the
    // comparisons instead of turning negative. The size check above keeps size() - 8 from going
    // below zero.
    const quint64 length = qFromLittleEndian<quint32>(container.constData() + 4);
    if (length > quint64(kMaxVersionLength) || length > quint64(container.size() - 8))
        return false;
    const qsizetype imageSize = container.size() - 8 - qsizetype(length);
    // Zero is tested on its own because it would pass the block test: a container that ends right
    // after its version has no image.
    if (imageSize <= 0 || imageSize % kBlockSize != 0)
        return false;
    if (version)
        *version = QString::fromUtf8(container.constData() + 8, int(length));
    return true;
}

void PowerUpdateWidget::setFirmwareFile(const QString &path)
{
    firmwarePath = path;
    QFile file(path);
    QString version;
    // A container the module could not take is not offered at all, so the module is never put
    // into its bootloader for an image that would then be refused.
    firmwareValid
            = file.open(QIODevice::ReadOnly) && readContainerVersion(file.readAll(), &version);
    // Kept in a member as well as in the label, since slotSelectedDeviceChanged overwrites the
    // label with a dash and needs the text again later.
    availableVersion = firmwareValid ? version : kNotAvailable;
    label_availableVersion->setText(availableVersion);
    refreshUpdateButton();
}

void PowerUpdateWidget::setValue(QLabel *target, const QString &text, bool enabledColor)
{
    target->setText(text);
    // A style sheet that selects on a dynamic property is not applied again when the property
    // changes; unpolish and polish make the new colour show.
    target->setProperty("font-color",
                        enabledColor ? QStringLiteral("default") : QStringLiteral("disabled"));
    target->style()->unpolish(target);
    target->style()->polish(target);
}

// Has to be called after each change of deviceSelected, firmwareValid or worker, since nothing
// else updates the button.
void PowerUpdateWidget::refreshUpdateButton()
{
    toolButton_updateFw->setEnabled(deviceSelected && firmwareValid && worker.isNull());
}

void PowerUpdateWidget::enableControls(bool enabled)
{
    overlay->setVisible(!enabled);
    // Disabling the page leaves the button's own setting intact: a button switched off by
    // refreshUpdateButton stays off when the page is enabled again.
    setEnabled(enabled);
}

void PowerUpdateWidget::slotSelectedDeviceChanged(bool exists)
{
    if (!driver)
        return;
    deviceSelected = exists;
    if (!exists) {
        for (QLabel *l : {label_deviceSerial, label_availableVersion, label_currentVersion,
                          label_hardwareVersion})
            setValue(l, QStringLiteral("-"), false);
    } else {
        // The available version comes from the firmware file and can be shown at once; the other
        // three come from the module's configuration and wait for
        // slotConfigurationOfDeviceChanged.
        setValue(label_availableVersion, availableVersion, true);
        for (QLabel *l : {label_deviceSerial, label_currentVersion, label_hardwareVersion})
            setValue(l, QStringLiteral("Please reload configuration"), false);
    }
    refreshUpdateButton();
}

void PowerUpdateWidget::slotConfigurationOfDeviceChanged(bool exists)
{
    if (!driver)
        return;
    if (!exists) {
        // A probe without a configuration gets the warning, no probe a dash. The available version
        // is left alone, as it does not depend on the configuration.
        const QString text = driver->checkIfDeviceExists()
                ? UtilsConstants::WARNING_EMPTY_CONFIG_REGISTRY
                : QStringLiteral("-");
        for (QLabel *l : {label_deviceSerial, label_hardwareVersion, label_currentVersion})
            setValue(l, text, false);
        return;
    }
    TConfiguration configuration{};
    // A failed read leaves the labels as they were.
    if (driver->getDeviceConfiguration(&configuration) != 0)
        return;
    setValue(label_deviceSerial, text16(configuration.powerModuleSerialNumber), true);
    setValue(label_hardwareVersion, text16(configuration.powerModuleHardwareVersion), true);
    setValue(label_currentVersion, text16(configuration.powerModuleFirmwareVersion), true);
}

void PowerUpdateWidget::showMessage(const QString &message)
{
    auto *d = new UtilsDialog(frame_main);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setMessage(message);
    d->getCancelButton()->hide();
    d->show();
    dialog = d;
}

void PowerUpdateWidget::on_toolButton_updateFw_clicked()
{
    // One update at a time: a click while one runs starts nothing.
    if (!driver || worker || !firmwareValid)
        return;
    frame_logger->clear();
    // Both refusals below return before a worker exists, so the button stays enabled and the user
    // can try again.
    TSelectedDevice device;
    if (driver->getSelectedDevice(&device) != 0) {
        showMessage(QStringLiteral("Connecting to device failed."));
        return;
    }
    if (device.linkType != COMMUNICATION_USB_HID) {
        showMessage(QStringLiteral("You must use USB interface to update Power Module firmware."));
        return;
    }
    // Started while the button is still enabled: refreshUpdateButton disables it next, and a
    // disabled widget loses the keyboard focus.
    focusReturn.start(toolButton_updateFw);
    worker = new PowerUpdateWorker(this, driver->getHalvane());
    refreshUpdateButton();
    // Called last, so that a slot reached from begin() already finds worker set.
    worker->begin();
}

void PowerUpdateWidget::slotBootloaderModeActivated(int status)
{
    // Any status but 0 ends here without a dialog; the worker is kept until
    // slotBootloadingFinished.
    if (status != 0)
        return;
    auto *d = new UtilsDialog(frame_main);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("bootloadingConfirmation"));
    d->setMessage(QStringLiteral(
            "Power Module is in bootloader mode.\nReady to start firmware update.\nPlease ensure "
            "that power supply stay stable during process.\n\nAre you sure you want to start "
            "Power Module firmware update?\n"));
    d->getAcceptButton()->setText(QStringLiteral("START BOOTLOADING"));
    connect(d, &QDialog::accepted, this, &PowerUpdateWidget::slotUpdateFirmware);
    // The module is already in bootloader mode, so declining must reach the worker too. QDialog
    // also reports Escape as a rejection.
    if (worker)
        connect(d, &QDialog::rejected, worker.data(), &PowerUpdateWorker::slotBootloaderReset);
    d->show();
    dialog = d;
}

// The dialog may be accepted after the worker is gone; then nothing is written, and the result is
// 0 either way.
int PowerUpdateWidget::slotUpdateFirmware()
{
    if (worker)
        worker->startBootloaderWrite();
    return 0;
}

void PowerUpdateWidget::slotBootloadingStarted()
{
    emit signalBootloadingStarted();
    emit signalWidgetBusy(true);
}

void PowerUpdateWidget::slotBootloadingFinished()
{
    // deleteLater lets a worker that is still in the middle of calling this slot return first. The
    // pointer would stay set until the event loop runs, so it is cleared by hand; otherwise
    // refreshUpdateButton would leave the button disabled.
    if (worker)
        worker->deleteLater();
    worker = nullptr;
    refreshUpdateButton();
    emit signalBootloadingFinished();
    emit signalWidgetBusy(false);
    // Ended only after the button is enabled again, because a disabled widget cannot take the
    // focus.
    focusReturn.end();
}

void PowerUpdateWidget::slotUpdateProgressBarStatus(int status)
{
    progress->setValue(status);
}

void PowerUpdateWidget::slotUpdateLog(QString message, LOGGER_MESSAGE_TYPE messageType)
{
    frame_logger->addMessage(message, messageType);
}

// Replaces the two versions read from the configuration with those reported during the update; the
// serial number stays.
void PowerUpdateWidget::slotUpdateVersions(QString firmwareVersion, QString hardwareVersion)
{
    setValue(label_currentVersion, firmwareVersion, true);
    setValue(label_hardwareVersion, hardwareVersion, true);
}

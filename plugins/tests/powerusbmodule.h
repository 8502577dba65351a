#pragma once

// A Firboard module on the fake USB link, for the power plug-in's firmware update: the simulated
// probe attached to the HID library's fake backend and selected in the engine as a scan would,
// its configuration record reporting the module's serial and versions.

#include "fakehidbackend.h"
#include "halvaneinterface.h"
#include "link/records/tconfiguration.h"
#include "link/records/tscaninfo.h"
#include "link/records/tselecteddevice.h"
#include "simconfigurationrecords.h"
#include "simpowerboards.h"
#include "simusbprobe.h"
#include "utilsdialog.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <memory>

namespace PowerUsbModule {

struct Identity
{
    QByteArray serial;
    QByteArray hardwareVersion;
    QByteArray firmwareVersion;
};

// The configuration record (TConfiguration) of a probe carrying the module, without link
// passwords, so the record is read without one.
inline QByteArray configuration(const Identity &module)
{
    QByteArray record = SimConfigurationRecords::full();
    const auto put = [&record](int offset, const QByteArray &text) {
        record.replace(offset, 16, text.leftJustified(16, '\0'));
    };
    put(87, module.serial);
    put(103, module.firmwareVersion);
    put(119, module.hardwareVersion);
    record[168] = 0; // debug link password off
    record[202] = 0; // configuration link password off
    return record;
}

// The probe `serial` carrying `module`, attached at `node` (a plain file made there, which the
// link locks) and selected in `engine`; null when the node cannot be made.
inline std::unique_ptr<SimUsbProbe> attachAndSelect(HalvaneInterface *engine,
                                                    FakeHidBackend &fake, const QString &node,
                                                    const QByteArray &serial,
                                                    const Identity &module)
{
    QFile file(node);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.close();
    SimProbeSettings settings;
    settings.serial = serial;
    settings.featureList = SimPowerBoards::featureListWithModuleType(1);
    settings.configuration = configuration(module);
    auto probe = std::make_unique<SimUsbProbe>(fake, node, settings);
    TSelectedDevice device;
    device.linkType = COMMUNICATION_USB_HID;
    device.productId = kProbeProductId;
    std::memcpy(device.serialNumber, serial.constData(),
                qMin(sizeof device.serialNumber, size_t(serial.size())));
    engine->SelectDevice(device, probe->core().featureList());
    return probe;
}

// Reads the selected probe's record as the suite does on selection (over a configuration link
// of its own); the engine then tells every listener, the update page among them.
inline bool readConfiguration(HalvaneInterface *engine)
{
    TConfiguration record{};
    const bool read = engine->ConnectDevice(OPERATION_CONFIGURATION_LINK) == 0
            && engine->GetDeviceConfiguration(&record) == 0;
    engine->DisconnectDevice();
    return read;
}

// Runs the update of the power module's firmware page `page` as a user does: UPDATE FIRMWARE, then
// START BOOTLOADING in the confirmation; true once the update has ended. The page is reached by
// its object names and signal only, so the page may come from a loaded plug-in file.
inline bool runUpdate(QWidget *page, int waitMs)
{
    QSignalSpy finished(page, SIGNAL(signalBootloadingFinished()));
    auto *button = page->findChild<QToolButton *>(QStringLiteral("toolButton_updateFw"));
    if (!finished.isValid() || !button)
        return false;
    button->click();
    UtilsDialog *confirmation = nullptr;
    if (!QTest::qWaitFor(
                [page, &confirmation] {
                    confirmation = page->findChild<UtilsDialog *>(
                            QStringLiteral("bootloadingConfirmation"));
                    return confirmation != nullptr;
                },
                waitMs))
        return false;
    confirmation->getAcceptButton()->click();
    return finished.wait(waitMs) || !finished.isEmpty();
}

} // namespace PowerUsbModule

#pragma once

// A simulated probe in bootloader mode attached through the fake HID back end, in process, for
// the firmware update page's tests and pictures.

#include "bootloadertestsupport.h"
#include "fakehidbackend.h"
#include "hiddevicenotificationsource.h"
#include "simusbprobe.h"

#include <memory>

namespace FirmwarePageFixture {

inline const QByteArray kSerial = "SIM-U1";
inline const QByteArray kFirmware = "1.6.7";

// The probe's settings: bootloader mode, information naming the larger microcontroller.
inline SimProbeSettings bootloaderProbe()
{
    SimProbeSettings settings;
    settings.serial = kSerial;
    settings.deviceName = "Desk USB";
    settings.bootloaderMode = true;
    BootloaderTestSupport::Information info;
    info.serial = kSerial;
    info.firmware = kFirmware;
    settings.bootloaderInfo = BootloaderTestSupport::block(info);
    return settings;
}

struct UsbBench
{
    std::unique_ptr<FakeHidBackend> fake;
    std::unique_ptr<SimUsbProbe> probe;

    explicit UsbBench(const QString &path)
    {
        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
        fake = std::make_unique<FakeHidBackend>();
        probe = std::make_unique<SimUsbProbe>(*fake, path, bootloaderProbe());
    }
    ~UsbBench()
    {
        probe.reset();
        fake.reset();
    }
};

} // namespace FirmwarePageFixture

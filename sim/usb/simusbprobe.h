#pragma once

#include "fakehidbackend.h"
#include "probesimcore.h"
#include "simpacketlog.h"

#include <QMutex>
#include <QString>

// The simulated probe as a USB HID device of the HID library's fake backend, in process: the
// fake device enumerates with the probe's USB identity and string descriptors, and every report
// the host writes is handed to the probe's core, whose replies come back as input reports.
//
// As on the wire: the probe declares no numbered reports, so the host puts report id 0 in front
// of each output report and the id is not part of the packet; each reply packet travels as one
// input report, zero-padded to the report length. Output reports with another id, or longer
// than the report length, never reach the probe. In bootloader mode the probe enumerates with
// the bootloader product id and without the numbered string descriptors.
//
// Threads: the host's writes reach the core on the writing thread (the fake calls the write
// handler there); plug, unplug and re-enumeration come from the test's thread. Both go through
// m_mutex.
class SimUsbProbe
{
public:
    static constexpr int kReportLength = 1024;
    static constexpr const char *kManufacturer = "Quillforge";
    // Appended to the device name in the product string.
    static constexpr const char *kProductMarker = " [CMSIS-DAP]";

    // Attaches the probe at path (any text; tests use a plain file when they need a node to
    // lock). reportLength: the input and output report length without the report id.
    SimUsbProbe(FakeHidBackend &fake, const QString &path,
                const SimProbeSettings &settings = SimProbeSettings(),
                int reportLength = kReportLength);
    ~SimUsbProbe();
    SimUsbProbe(const SimUsbProbe &) = delete;
    SimUsbProbe &operator=(const SimUsbProbe &) = delete;

    ProbeSimCore &core() { return m_core; }
    // Packets as the probe received and sent them, without report id and padding.
    SimPacketLog &packetLog() { return m_log; }
    QString path() const { return m_path; }
    int reportLength() const { return m_reportLength; }
    bool isAttached() const;

    // Unplug: the device leaves the enumeration, its open handles fail, and the HID library's
    // device watchers hear of the removal. Plug: attached again, watchers hear of the arrival.
    void unplug();
    void plug();
    // Unplug and plug, as the probe does when it switches between normal and bootloader mode;
    // the identity follows the core's mode.
    void reenumerate();

    // The device as enumeration reports it, from the core's present identity.
    FakeHidDevice description() const;
    // A vendor-defined report descriptor with one input and one output report of length bytes.
    static QByteArray reportDescriptor(int length);

private:
    void attachLocked();
    void detachLocked();
    void handleReport(const QByteArray &report);

    FakeHidBackend &m_fake;
    const QString m_path;
    const int m_reportLength;
    ProbeSimCore m_core;
    SimPacketLog m_log;

    mutable QMutex m_mutex; // guards the attachment and the core link below
    bool m_attached = false;
    int m_linkId = 0;
};


#pragma once

#include "link/transport/communication.h"
#include "link/transport/hiddevicelock.h"
#include "link/transport/usblinksettings.h"

#include <QMutex>
#include <QString>

class UsbHidDevice;
class UsbHidDeviceInfo;
class UsbHidDeviceWatcher;

// The probe link over USB HID: one HID interface of the probe, found by vendor id, product id and
// serial number, carries every link packet as one report (report id 0 in front of each write,
// reports of the device's maximum report length). While the link is open the transport holds an
// advisory lock on the device node, so that a second holder of the probe, in this process or
// another, sees the link as blocked. A watcher follows plug and unplug of the probe named by
// configure option 4.
//
// Threads: the link operations (open, write, read, scan, close, getLinkState) come one at a time
// under the engine's device mutex, from whichever thread runs the engine operation. The watcher's
// signals arrive through the event loop of the thread the transport lives in; the followed-probe
// state they change is guarded by m_followMutex.
class BRISKTAP_CORE_EXPORT HidController : public Communication
{
    Q_OBJECT
public:
    static constexpr int kDefaultPacketSize = 1024;
    // Replies outstanding when the packet that closes a batch window is written: 9 on a link whose
    // reports carry 1024 bytes, 1 on any other.
    static constexpr uint8_t kWindowFullSizeReports = 9;
    static constexpr uint8_t kWindowOtherReports = 1;
    static constexpr int kFullSizeReportLength = 1024;
    // Shorter reports cannot carry a fragment header with data and a command with its
    // arguments; a device that reports them (or none) is not the probe's link.
    static constexpr int kMinimumReportLength = 8;
    // No probe report is longer; every read allocates a whole report, so a device that claims
    // longer ones (a report descriptor may announce up to 2^32 bits) is not the probe's link.
    static constexpr int kMaximumReportLength = kFullSizeReportLength;
    static constexpr int kReadTimeoutMs = UsbLinkSettings().readTimeoutMs;
    // The probe's product string carries this marker, which is not part of its name.
    static constexpr const char *kProductNameMarker = " [CMSIS-DAP]";
    // String descriptors of a probe in normal mode: the registered host (hexadecimal text), the
    // feature list's total length (hexadecimal text) and its records (Latin-1 characters).
    static constexpr int kRegisteredHostDescriptor = 4;
    static constexpr int kFeatureListLengthDescriptor = 5;
    static constexpr int kFeatureListDescriptor = 6;
    // The udev rule installed with the engine that gives the logged-in user the probe's nodes.
    static constexpr const char *kUdevRuleFileName = "60-brisktap-probe.rules";

    // The process-wide transport, made on first use.
    static HidController *instance();
    static void destroyInstance();

    explicit HidController(QObject *parent = nullptr);
    ~HidController() override;

    // Longest wait of one HID read (15000 ms unless set).
    void setReadTimeoutMs(int milliseconds) { m_readTimeoutMs = milliseconds; }
    int readTimeoutMs() const { return m_readTimeoutMs; }
    // Sets the read and exchange time-outs.
    void applySettings(const UsbLinkSettings &settings);

    // Why the last open or scan could not open a probe (no rights, in use, unfit reports); empty
    // after one that opened every probe it tried.
    QString lastError() const;
    // The serial number set by configure option 4, and whether that probe is attached.
    QString followedSerial() const;
    bool isPresent() const;

    bool isReady() override;
    bool isLoaded() override;
    bool open(const TSelectedDevice &device, int link) override;
    int write(QByteArray data, bool flag) override;
    int read(QByteArray &into, int length) override;
    bool isOpen() override;
    int reservedOperation() override;
    int scan(QList<ProgDeviceListItem> &found, uint16_t productId) override;
    void close() override;
    int discardReceived() override;
    void configure(int option, QStringList values) override;
    DEVICE_LINK_STATE getLinkState(TSelectedDevice &device) override;

public slots:
    void deviceAttached(const UsbHidDeviceInfo &info);
    void deviceDetached(const QString &path);

private:
    bool openDevice(const QString &path, const QString &serial);
    void closeDevice();
    ProgDeviceListItem scanItem(const UsbHidDeviceInfo &info, uint16_t productId);
    QString openFailure(const QString &path, const QString &serial) const;
    void setLastError(const QString &text);

    UsbHidDevice *m_device;
    UsbHidDeviceWatcher *m_watcher;
    HidDeviceLock m_lock;
    bool m_linkOpen = false;
    int m_readTimeoutMs = kReadTimeoutMs;

    mutable QMutex m_followMutex; // guards the followed-probe state and the last error
    bool m_following = false; // configure option 4 has named a probe
    QString m_followedSerial;
    QString m_followedPath;
    bool m_present = false;
    QString m_lastError;

    static HidController *s_instance;
};

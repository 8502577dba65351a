#pragma once

#include "link/transport/communication.h"
#include "network.h"
#include "link/transport/networklinksettings.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// The probe link over the network: control and command traffic on one TCP connection (TLS when
// the probe's SSL flag is set) to the probe's configuration or debug port, discovery and
// link-state probes as UDP datagrams carrying control packets of group 1.
class BRISKTAP_CORE_EXPORT NetworkController : public Communication
{
    Q_OBJECT
public:
    static constexpr int kPacketSize = 1400;
    // Smaller packet sizes in the settings fall back to kPacketSize (64: the smallest HID report).
    static constexpr int kMinPacketSize = 64;
    static constexpr uint8_t kWindow = 9;
    // Replies to the request are never read into more than this.
    static constexpr int kMaxDiscoveryReply = 1024;

    enum ConfigureOption {
        ConfigureRemoteAddresses = 0,
        ConfigureScanAndConnectTimes = 1,
        ConfigurePublicAddress = 2,
        ConfigureFlag = 3,
        // "1": a scan ends as soon as every remote address of option 0 has answered, rather
        // than at the end of its window; "0" (the default): the whole window.
        ConfigureScanEndsOnRemoteAnswers = 4,
    };

    // The process-wide transport, made on first use with the default link settings; any thread
    // may ask.
    static NetworkController *instance();
    static void destroyInstance();

    explicit NetworkController(const NetworkLinkSettings &settings = NetworkLinkSettings(),
                               QObject *parent = nullptr);
    ~NetworkController() override;

    // Replaces every address, port, time-out and trust anchor; the remote address list, public
    // address and the configure values of option 1 are kept.
    void applySettings(const NetworkLinkSettings &settings);
    NetworkLinkSettings settings() const;

    // This host's address as seen from the internet (configure option 2).
    QString getPublicAddress() const;
    // This host's IPv4 address on the local network, found at construction.
    QString getLocalAddress() const;
    bool configuredFlag() const;

    bool isReady() override;
    bool isLoaded() override;
    bool open(const TSelectedDevice &device, int link) override;
    int write(QByteArray data, bool flag) override;
    int read(QByteArray &into, int length) override;
    bool isOpen() override;
    int reservedOperation() override;
    int scan(QList<ProgDeviceListItem> &found, uint16_t productId) override;
    void close() override;
    void configure(int option, QStringList values) override;
    DEVICE_LINK_STATE getLinkState(TSelectedDevice &device) override;
    // The connection time-out the user chose: a probe that takes the connection and says nothing
    // within it does not answer.
    int firstAnswerTimeoutMs() const override;
    int discardReceived() override;

private:
    // Why a link is not opened: logged, and kept as the caller's last problem.
    static void refuse(const QString &reason);
    int probeDevice(const NetworkLinkSettings &settings, const QStringList &remotes);
    void readScanReplies(QList<ProgDeviceListItem> &found, uint16_t productId, int waitMs,
                         const NetworkLinkSettings &settings, const QStringList &remotes);
    static bool everyRemoteAnswered(const QList<ProgDeviceListItem> &found,
                                    const QStringList &remotes, uint16_t probeUdpPort);
    // The discovery port, or where the settings allow it a port of the system's; a port that
    // cannot be bound is named.
    unsigned openDiscoverySocket(const NetworkLinkSettings &settings);
    uint16_t debugPortFor(const Network::IpAddress &sender, const NetworkLinkSettings &settings,
                          const QStringList &remotes) const;
    QByteArray nextRequest();
    static QString findLocalAddress();

    // Thread-safe on its own; it also holds the link state.
    std::unique_ptr<Network> m_network;

    mutable QMutex m_mutex; // guards the configuration below
    NetworkLinkSettings m_settings;
    QString m_localAddress;
    QString m_publicAddress;
    QStringList m_remoteAddresses;
    bool m_flag = false;
    bool m_scanEndsOnRemoteAnswers = false;
    // Set once a scan said that the default discovery port was taken and it used another.
    std::atomic<bool> m_discoveryFallbackNamed{false};

    static NetworkController *s_instance;
};

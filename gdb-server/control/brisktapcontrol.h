#pragma once

// The probe commands of the control protocol: "scan", "selectDevice", "ping", "authenticate",
// "setSecurity", "getConfiguration" and "resetDevice". Replies carry "status" as a decimal number
// in a JSON string and, where the command gives one, the engine's text in "statusMsg". Link
// passwords are never logged; every command that takes one refuses one that the probe's field
// cannot hold (over kMaxPasswordLength characters, or a character outside printable ASCII).
// Worker thread only.

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class HalvaneInterface;
class ProgDeviceListItem;
struct TSelectedDevice;

class BrisktapControl : public QObject
{
    Q_OBJECT
public:
    // The one product id the scan asks for.
    static constexpr uint16_t kProbeProductId = 24203;
    // Options of the network transport: the probe addresses a scan asks directly, and TLS
    // ("1"/"0").
    static constexpr int kScanAddressesOption = 0;
    static constexpr int kTlsOption = 3;
    // Link passwords are stored in 32-byte fields with their terminating NUL.
    static constexpr int kMaxPasswordLength = 31;
    static constexpr char kInvalidParameters[] = "Not valid format of parameters.";

    explicit BrisktapControl(HalvaneInterface *engine, QObject *parent = nullptr);

    // A status that refuses every command but "authenticate" while it is not 0.
    void setRefusal(std::function<int()> refusal) { m_refusal = std::move(refusal); }

    QByteArray scan(const QByteArray &parameters);
    QByteArray selectDevice(const QByteArray &parameters);
    QByteArray ping(const QByteArray &parameters);
    QByteArray authenticate(const QByteArray &parameters);
    QByteArray setSecurity(const QByteArray &parameters);
    QByteArray getConfiguration();
    QByteArray resetDevice();

    // A probe description (the parameters of "selectDevice" and "ping") as the engine's record
    // and hardware feature list.
    static void readProbeDescription(const QJsonObject &description, TSelectedDevice *device,
                                     QByteArray *featureList);
    // Why a probe description cannot name a probe (no parameters; a port key holding anything
    // but a whole number from 1 to 65535, 0 meaning not given; a link password the probe cannot
    // hold; a network probe without an IPv4 address or debug port; a USB probe without its
    // serial number); empty when it can.
    static QString probeDescriptionFault(const QJsonObject &description);
    // `text` as an IPv4 address written as four decimal numbers from 0 to 255 ("127.0.0.1"),
    // none with a leading zero and nothing around them; false for any other text, the short,
    // hexadecimal, octal and IPv6 forms included.
    static bool readIpv4Address(const QString &text, uint32_t *address);
    // One probe of a scan reply; sent back as a probe description it selects the same probe.
    static QJsonObject makeProbeObject(const ProgDeviceListItem &probe,
                                       const QString &communication);

private:
    QByteArray statusReply(int status, bool withText) const;
    // Keeps the engine's reason for a failed call, asked right after it (the next call of the
    // engine starts afresh); the call's status.
    int keepReason(int status);
    // The engine's text for `status`, with the reason kept for it after it in parentheses.
    QString statusText(int status) const;
    // The reply that refuses an unusable probe description before the engine sees it, so the
    // probe selected before stays selected.
    static QByteArray descriptionRefusal(const QString &fault);
    int refusal() const { return m_refusal ? m_refusal() : 0; }

    HalvaneInterface *m_engine;
    QMap<QString, int> m_communicationTypes;
    std::function<int()> m_refusal;
    // Why the running request's failed call failed, in the engine's words; empty when it gave
    // none or nothing failed.
    QString m_reason;
    int m_reasonStatus = 0;
};

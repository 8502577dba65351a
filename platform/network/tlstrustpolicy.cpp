#include "tlstrustpolicy.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {
constexpr int kSha256Size = 32;
}

TlsTrustPolicy::TlsTrustPolicy(const QString &caFile, const QString &pinnedSha256)
    : m_pinText(pinnedSha256.trimmed())
    , m_pins(parseFingerprints(pinnedSha256))
    , m_caFile(caFile.trimmed())
{
    if (!m_caFile.isEmpty())
        m_caCertificates = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
}

bool TlsTrustPolicy::isUsable() const
{
    if (hasPin())
        return !m_pins.isEmpty();
    if (!m_caFile.isEmpty())
        return !m_caCertificates.isEmpty();
    return true;
}

QSslConfiguration TlsTrustPolicy::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!hasPin() && !m_caFile.isEmpty())
        configuration.setCaCertificates(m_caCertificates);
    return configuration;
}

bool TlsTrustPolicy::acceptsErrors(const QList<QSslError> &errors,
                                   const QSslCertificate &peer) const
{
    Q_UNUSED(errors);
    // A pinned certificate is trusted for itself: its chain and name do not matter.
    return hasPin() && isUsable() && acceptsPeer(peer);
}

bool TlsTrustPolicy::acceptsPeer(const QSslCertificate &peer) const
{
    if (!isUsable())
        return false;
    if (!hasPin())
        return true;
    return !peer.isNull() && m_pins.contains(peer.digest(QCryptographicHash::Sha256));
}

QByteArray TlsTrustPolicy::parseFingerprint(const QString &text)
{
    static const QRegularExpression openSslPrefix(
            QStringLiteral("^\\s*sha-?256\\s+fingerprint\\s*="),
            QRegularExpression::CaseInsensitiveOption);
    QString digits = text;
    digits.remove(openSslPrefix);
    digits.remove(QRegularExpression(QStringLiteral("[:\\s]")));
    if (digits.size() != 2 * kSha256Size
        || digits.contains(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]"))))
        return {};
    return QByteArray::fromHex(digits.toLatin1());
}

QList<QByteArray> TlsTrustPolicy::parseFingerprints(const QString &text)
{
    QList<QByteArray> pins;
    for (const QString &item : text.split(QLatin1Char(','))) {
        if (item.trimmed().isEmpty())
            continue;
        const QByteArray pin = parseFingerprint(item);
        if (pin.isEmpty())
            return {};
        if (!pins.contains(pin))
            pins.append(pin);
    }
    return pins;
}

/*
 * Turns the configured pins and CA text into a verdict on a TLS peer. The constructor parses both
 * once, and the other methods only read the result. A socket starts with clientConfiguration();
 * acceptsErrors() then judges handshake errors, and acceptsPeer() judges the finished handshake.
 * When a peer is turned down, refusal() puts the reason in words, following the same order of
 * checks.
 */
#include "tlstrustpolicy.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

namespace {
constexpr int kSha256Size = 32;
}

// The raw pin text is kept beside the parsed pins because hasPin() tests the text: a pin that
// cannot be parsed still counts as set, and isUsable() then fails instead of the policy acting as
// if no pin were given.
TlsTrustPolicy::TlsTrustPolicy(const QString &caFile, const QString &pinnedSha256,
                               const QByteArray &caCertificates)
    : m_pinText(pinnedSha256.trimmed())
    , m_pins(parseFingerprints(pinnedSha256))
    , m_caFile(caFile.trimmed())
{
    if (!m_caFile.isEmpty())
        m_caCertificates = QSslCertificate::fromData(caCertificates, QSsl::Pem);
}

bool TlsTrustPolicy::isUsable() const
{
    // A pin decides alone, so an unreadable CA file does no harm while a readable pin is set.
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
    // An unreadable CA file installs an empty list here, which replaces the system's CAs.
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
    // Without a pin, chain and host name were already judged by the handshake itself.
    if (!hasPin())
        return true;
    return !peer.isNull() && m_pins.contains(peer.digest(QCryptographicHash::Sha256));
}

QString TlsTrustPolicy::unusableReason() const
{
    if (isUsable())
        return QString();
    if (hasPin())
        return QStringLiteral("no SHA-256 fingerprint can be read from the pins \"%1\"")
                .arg(m_pinText);
    return QStringLiteral("the CA file %1 holds no PEM certificate that can be read").arg(m_caFile);
}

QString TlsTrustPolicy::refusal(const QList<QSslError> &errors, const QSslCertificate &peer) const
{
    if (!isUsable())
        return unusableReason();
    if (peer.isNull())
        return QStringLiteral("it showed no certificate");
    QString check;
    if (hasPin()) {
        check = QStringLiteral("its certificate matches none of the pinned SHA-256 fingerprints");
    } else {
        QStringList texts;
        for (const QSslError &error : errors)
            texts.append(error.errorString());
        const QString anchors = m_caFile.isEmpty()
                ? QStringLiteral("the system's trusted CAs")
                : QStringLiteral("the CA file %1").arg(m_caFile);
        check = QStringLiteral("its certificate is not vouched for by %1 (%2)")
                        .arg(anchors, texts.join(QStringLiteral("; ")));
    }
    return check
            + QStringLiteral("; its SHA-256 fingerprint, as a pin takes it, is %1")
                      .arg(QString::fromLatin1(peer.digest(QCryptographicHash::Sha256).toHex()));
}

QByteArray TlsTrustPolicy::parseFingerprint(const QString &text)
{
    static const QRegularExpression openSslPrefix(
            QStringLiteral("^\\s*sha-?256\\s+fingerprint\\s*="),
            QRegularExpression::CaseInsensitiveOption);
    QString digits = text;
    digits.remove(openSslPrefix);
    digits.remove(QRegularExpression(QStringLiteral("[:\\s]")));
    // The check comes before the decoding because fromHex() skips characters that are not
    // hexadecimal, and so would turn damaged text into a shorter digest.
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
        // A fingerprint given twice is kept once.
        if (!pins.contains(pin))
            pins.append(pin);
    }
    return pins;
}

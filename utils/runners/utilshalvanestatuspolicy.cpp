/*
 * Maps an engine status to a decision or to wording, without keeping any state between calls. One
 * group of functions picks the presentation and the link a password belongs to; the other picks
 * advice and builds the lines that name a probe or a reason. The presenter and the procedure
 * runner both draw on it, so their answers to a status stay in step.
 */
#include "runners/utilshalvanestatuspolicy.h"

#include "link/records/tselecteddevice.h"
#include "statustable.h"

#include <QHostAddress>
#include <QRegularExpression>

const QString UtilsHalvaneStatusPolicy::kSelectProbeAdvice
        = QStringLiteral("Scan for devices and select one.");
const QString UtilsHalvaneStatusPolicy::kCheckProbeAdvice
        = QStringLiteral("Check that the device is on and that its address is right.");
const QString UtilsHalvaneStatusPolicy::kProbeLostAdvice = QStringLiteral(
        "The device stopped answering: check that it is on and reachable, then scan again.");

UtilsHalvaneStatusPolicy::Presentation
UtilsHalvaneStatusPolicy::presentation(int status, StatusFlags flags, bool hasEngine)
{
    if (status == 0)
        return PRESENT_CLOSED_AT_ONCE;
    // Only the two link-specific failures count here; WifiAuthenticationFailed names no link and
    // falls through to the STATUS_FLAG_MISC test below.
    if (status == Status::WifiConfigAuthenticationFailed
        || status == Status::WifiDebugAuthenticationFailed) {
        if (!flags.testFlag(STATUS_FLAG_AUTH))
            return PRESENT_NOTHING;
        // Without an engine there is nobody to hand the password to.
        return hasEngine ? PRESENT_PASSWORD_DIALOG : PRESENT_MESSAGE_DIALOG;
    }
    return flags.testFlag(STATUS_FLAG_MISC) ? PRESENT_MESSAGE_DIALOG : PRESENT_NOTHING;
}

int UtilsHalvaneStatusPolicy::passwordLink(int status)
{
    if (status == Status::WifiDebugAuthenticationFailed)
        return 1;
    if (status == Status::WifiConfigAuthenticationFailed)
        return 0;
    return -1;
}

QString UtilsHalvaneStatusPolicy::connectAdvice(int status)
{
    // An empty string means no advice line is logged. A status not listed gets the
    // check-the-device advice, so a new status that needs other words must be added here.
    switch (status) {
    case Status::Success:
    case Status::WifiAuthenticationFailed:
    case Status::WifiConfigAuthenticationFailed:
    case Status::WifiDebugAuthenticationFailed:
    case Status::FirmwareUpdateNeeded:
        return QString();
    case Status::NoSelectedDevice:
        return kSelectProbeAdvice;
    default:
        return kCheckProbeAdvice;
    }
}

QString UtilsHalvaneStatusPolicy::operationAdvice(int status)
{
    return isProbeLost(status) ? kProbeLostAdvice : QString();
}

bool UtilsHalvaneStatusPolicy::isProbeLost(int status)
{
    return Status::isProbeLost(status);
}

QString UtilsHalvaneStatusPolicy::probeName(const TSelectedDevice &device)
{
    QString name = QStringLiteral("The brisktap device");
    if (device.linkType == COMMUNICATION_NETWORK) {
        const QString host = device.useHostName ? device.hostName
                                                : QHostAddress(device.ipAddress).toString();
        name += QStringLiteral(" at %1:%2").arg(host).arg(device.debugPort);
    } else if (device.serialNumber[0] != '\0') {
        // The serial number may fill its whole array without a terminating zero, so the length is
        // bounded by the array size.
        name += QLatin1Char(' ')
                + QString::fromLatin1(device.serialNumber,
                                      int(qstrnlen(device.serialNumber,
                                                   sizeof device.serialNumber)));
    }
    return name;
}

QString UtilsHalvaneStatusPolicy::probeLostText(const TSelectedDevice &device, const QString &step)
{
    // The two-argument arg() fills both places in one pass, so a percent sign in the name is not
    // taken for a placeholder. Serial A17 and "the erase" give "The brisktap device A17 stopped
    // answering during the erase."
    return QStringLiteral("%1 stopped answering during %2.")
            .arg(probeName(device), step.isEmpty() ? QStringLiteral("the operation") : step);
}

QString UtilsHalvaneStatusPolicy::reasonAsLine(const QString &reason)
{
    // A word of small letters followed by a space: not a file's name ("image.hex: …").
    static const QRegularExpression firstWord(QStringLiteral("^[a-z]+ "));
    // An empty reason does not match and returns here, which keeps at(0) below within range. A
    // single word with no space after it is also left as it is.
    if (!firstWord.match(reason).hasMatch())
        return reason;
    return reason.at(0).toUpper() + reason.mid(1);
}

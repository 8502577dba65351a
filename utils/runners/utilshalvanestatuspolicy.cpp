#include "runners/utilshalvanestatuspolicy.h"

namespace {

// Failed Wi-Fi link authentication of the configuration and the debug link.
constexpr int kConfigurationLinkAuthFailed = 13;
constexpr int kDebugLinkAuthFailed = 14;
// Wi-Fi link authentication failed, and the probe's firmware is too old.
constexpr int kLinkAuthFailed = 4;
constexpr int kFirmwareUpdateNeeded = 12;
constexpr int kNoSelectedDevice = 38;
// Communicating with the probe failed, connecting to it failed, it is not available, it does not
// answer.
constexpr int kProbeCommunicationFailed = 32;
constexpr int kProbeConnectFailed = 33;
constexpr int kProbeNotAvailable = 40;
constexpr int kProbeNotAnswering = 41;

} // namespace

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
    if (status == kConfigurationLinkAuthFailed || status == kDebugLinkAuthFailed) {
        if (!flags.testFlag(STATUS_FLAG_AUTH))
            return PRESENT_NOTHING;
        // Without an engine there is nobody to hand the password to.
        return hasEngine ? PRESENT_PASSWORD_DIALOG : PRESENT_MESSAGE_DIALOG;
    }
    return flags.testFlag(STATUS_FLAG_MISC) ? PRESENT_MESSAGE_DIALOG : PRESENT_NOTHING;
}

int UtilsHalvaneStatusPolicy::passwordLink(int status)
{
    if (status == kDebugLinkAuthFailed)
        return 1;
    if (status == kConfigurationLinkAuthFailed)
        return 0;
    return -1;
}

QString UtilsHalvaneStatusPolicy::connectAdvice(int status)
{
    switch (status) {
    case 0:
    case kLinkAuthFailed:
    case kConfigurationLinkAuthFailed:
    case kDebugLinkAuthFailed:
    case kFirmwareUpdateNeeded:
        return QString();
    case kNoSelectedDevice:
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
    return status == kProbeCommunicationFailed || status == kProbeConnectFailed
            || status == kProbeNotAvailable || status == kProbeNotAnswering;
}

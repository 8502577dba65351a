#include "runners/utilshalvanestatuspolicy.h"

namespace {

// Failed Wi-Fi link authentication of the configuration and the debug link.
constexpr int kConfigurationLinkAuthFailed = 13;
constexpr int kDebugLinkAuthFailed = 14;

} // namespace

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

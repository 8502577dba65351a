#include "suiteenginelink.h"

#include "halvaneinterface.h"

namespace {
SuiteEngineLink::Acquire s_acquire;
SuiteEngineLink::Release s_release;
} // namespace

HalvaneInterface *SuiteEngineLink::acquire()
{
    // The engine's own defaults apply: no settings file and no packs directory of our own.
    return s_acquire ? s_acquire() : InitializeHalvane(QString(), QString());
}

void SuiteEngineLink::release()
{
    if (s_release)
        s_release();
    else
        DeInitializeHalvane();
}

void SuiteEngineLink::replace(Acquire acquire, Release release)
{
    s_acquire = std::move(acquire);
    s_release = std::move(release);
}

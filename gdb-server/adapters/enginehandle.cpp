/*
 * Creates the engine on first demand through installed functions and keeps its raw pointer, under
 * a mutex, until release.
 */
#include "adapters/enginehandle.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct HandleState
{
    QMutex mutex;
    EngineHandle::Initialize initialize;
    EngineHandle::DeInitialize deInitialize;
    HalvaneInterface *engine = nullptr;
};

HandleState &state()
{
    static HandleState handle;
    return handle;
}

} // namespace

void EngineHandle::setProvider(Initialize initialize, DeInitialize deInitialize)
{
    QMutexLocker lock(&state().mutex);
    state().initialize = std::move(initialize);
    state().deInitialize = std::move(deInitialize);
}

HalvaneInterface *EngineHandle::acquire(const QString &settingsPath, const QString &packsPath)
{
    QMutexLocker lock(&state().mutex);
    // A provider that gave null is asked again on the next call; once an engine exists, later
    // paths are ignored.
    if (!state().engine && state().initialize)
        state().engine = state().initialize(settingsPath, packsPath);
    return state().engine;
}

void EngineHandle::release()
{
    QMutexLocker lock(&state().mutex);
    if (state().engine && state().deInitialize)
        state().deInitialize();
    // Cleared even without a release function, so acquire() cannot hand out the old pointer.
    state().engine = nullptr;
}

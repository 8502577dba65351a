/*
 * Shares one GDB adapter through a weak reference: the sessions own it, and once the last lets go,
 * the next request runs the creator again.
 */
#include "adapters/adapterfactorygdb.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct FactoryState
{
    QMutex mutex;
    AdapterFactoryGdb::Creator creator;
    std::weak_ptr<AdapterInterfaceGdb> liveAdapter;
};

FactoryState &state()
{
    static FactoryState factory;
    return factory;
}

} // namespace

void AdapterFactoryGdb::setCreator(Creator creator)
{
    QMutexLocker lock(&state().mutex);
    state().creator = std::move(creator);
}

bool AdapterFactoryGdb::hasSession()
{
    QMutexLocker lock(&state().mutex);
    return !state().liveAdapter.expired();
}

std::shared_ptr<AdapterInterfaceGdb>
AdapterFactoryGdb::createSession(const QString &mcuName, const QString &settingsPath,
                                 const QString &packsPath)
{
    QMutexLocker lock(&state().mutex);
    // A live adapter wins over the arguments, so a different MCU name has no effect here.
    if (std::shared_ptr<AdapterInterfaceGdb> live = state().liveAdapter.lock())
        return live;
    if (!state().creator)
        return {};
    // The mutex stays locked while the creator runs and is not recursive, so a creator must not
    // call back into this class.
    std::shared_ptr<AdapterInterfaceGdb> adapter
            = state().creator(mcuName, settingsPath, packsPath);
    state().liveAdapter = adapter;
    return adapter;
}

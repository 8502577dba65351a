#pragma once

// Where the GDB executors get their adapter. One adapter serves every GDB port of the process:
// while one exists, every session gets that same adapter; otherwise the installed creator builds
// a new one. Without a creator (or when it fails) there is no adapter, and the executor answers
// every request "E.Can't create GDB session for <mcu>". Called on the worker thread.

#include "adapters/adapterinterfacegdb.h"

#include <QString>

#include <functional>
#include <memory>

class AdapterFactoryGdb
{
public:
    using Creator = std::function<std::shared_ptr<AdapterInterfaceGdb>(
            const QString &mcuName, const QString &settingsPath, const QString &packsPath)>;

    // Replaces the creator (an empty one makes every session fail). Set before clients attach.
    static void setCreator(Creator creator);

    // True while a GDB adapter exists (some GDB client is attached).
    static bool hasSession();

    static std::shared_ptr<AdapterInterfaceGdb>
    createSession(const QString &mcuName, const QString &settingsPath, const QString &packsPath);

    AdapterFactoryGdb() = delete;
};

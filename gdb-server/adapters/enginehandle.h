#pragma once

// The server's one hold on the process's engine. The engine is one object per process without a
// use count, so no session may release it: the first user creates it through the installed
// provider, every later user gets the same pointer, and it is released once, at shut-down.
// Both happen on the worker thread, where every engine call of the server runs.

#include <QString>

#include <functional>

class HalvaneInterface;

class EngineHandle
{
public:
    using Initialize = std::function<HalvaneInterface *(const QString &settingsPath,
                                                        const QString &packsPath)>;
    using DeInitialize = std::function<void()>;

    // Installs how the engine is obtained and released (the engine library's entry functions in
    // the program, a test engine in the tests). Set before any client attaches.
    static void setProvider(Initialize initialize, DeInitialize deInitialize);

    // The engine; created on first use. Null when no provider is installed or it gives none.
    static HalvaneInterface *acquire(const QString &settingsPath, const QString &packsPath);
    // Releases the engine when one was created; the next acquire() creates a new one.
    static void release();

    EngineHandle() = delete;
};

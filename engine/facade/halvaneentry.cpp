// The engine's entry and exit: one engine per process, shared by every user.

#include "facade/halvane.h"

#include <QMutex>

#include <new>

namespace {
// Guards the engine pointer, so that concurrent first calls build one engine.
QBasicMutex s_engineMutex;
HalvaneInterface *s_engine = nullptr;
} // namespace

HalvaneInterface *InitializeHalvane(QString settingsFile, QString packsDir)
{
    QMutexLocker lock(&s_engineMutex);
    if (!s_engine) {
        registerHalvaneMetaTypes();
        try {
            s_engine = new Halvane(settingsFile, packsDir);
        } catch (const std::bad_alloc &) {
            s_engine = nullptr;
        }
    }
    return s_engine;
}

void DeInitializeHalvane()
{
    QMutexLocker lock(&s_engineMutex);
    if (!s_engine)
        return;
    s_engine->StopDeviceMonitor();
    delete s_engine;
    s_engine = nullptr;
}

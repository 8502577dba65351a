/*
 * Binds names to types at run time, since string-based queued connections find argument types by
 * spelling.
 */
#include "base/halvanetypes.h"

void registerHalvaneMetaTypes()
{
    qRegisterMetaType<COMMUNICATION_TYPE>("COMMUNICATION_TYPE");
    qRegisterMetaType<DEVICE_LINK_STATE>("DEVICE_LINK_STATE");
    qRegisterMetaType<OPERATION_TYPE>("OPERATION_TYPE");
    qRegisterMetaType<TargetArchitecture>("TargetArchitecture");
    qRegisterMetaType<BreakpointType>("BreakpointType");
    qRegisterMetaType<MemoryTypes>("MemoryTypes");
    qRegisterMetaType<LOGGER_MESSAGE_TYPE>("LOGGER_MESSAGE_TYPE");
    // An alias: Qt knows the type as short until this name is added.
    qRegisterMetaType<int16_t>("int16_t");
}

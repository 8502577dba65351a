#pragma once

#include "base/brisktapcore_global.h"

#include <QJsonValue>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <cstdint>
#include <functional>

// What an ARM target object knows of its MCU from the MCU information: its cores (by core
// number, in number order), the default core, the identity register the vendor families check,
// and whether the probe runs flash algorithms and reads the core registers by its own commands.
// One per target object, shared with its CoreSight driver and the driver's cores.
class BRISKTAP_CORE_EXPORT ArmTargetDescription
{
public:
    struct Core
    {
        uint32_t id = 0;
        QString type;
        uint32_t accessPort = 0;
    };
    struct Identity
    {
        uint32_t address = 0;
        uint32_t value = 0;
        uint8_t accessPort = 0;
        uint32_t mask = 0;
    };

    // One key of the MCU information; an absent key reads as a null value.
    using KeyReader = std::function<QJsonValue(const QString &key)>;

    // The description of the MCU information loaded now.
    static QSharedPointer<ArmTargetDescription> fromMcuInformation();
    static QSharedPointer<ArmTargetDescription> fromKeys(const KeyReader &value);

    QMap<int, Core> cores;
    int defaultCore = 0;
    Identity identity;
    bool firmwareAcceleration = true;
};

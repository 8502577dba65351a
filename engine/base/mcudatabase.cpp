#include "base/mcudatabase.h"

#include <QtGlobal>

// The library registers its own resources as it is loaded, so that every user finds the tables
// without calling anything first. (Q_INIT_RESOURCE must not stand inside a namespace.)
static void registerMcuDatabaseResources()
{
    Q_INIT_RESOURCE(mcudatabase);
}
Q_CONSTRUCTOR_FUNCTION(registerMcuDatabaseResources)

QString McuDatabase::tablePath(TargetArchitecture architecture)
{
    const char *table = nullptr;
    switch (architecture) {
    case ARM:
        table = "McuInfoARM.csv";
        break;
    case PIC:
        table = "McuInfoPIC.csv";
        break;
    case PIC32:
        table = "McuInfoPIC32.csv";
        break;
    case dsPIC:
        table = "McuInfoDSPIC.csv";
        break;
    case RISCV:
        table = "McuInfoRISCV.csv";
        break;
    case AVR:
        table = "McuInfoAVR.csv";
        break;
    case UNKNOWN_ARCHITECTURE:
        return QString();
    }
    return QStringLiteral(":/resources/algorithms/") + QLatin1String(table);
}

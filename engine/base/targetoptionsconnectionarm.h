#pragma once

#include "base/brisktapcore_global.h"
#include "base/targetoptionsconnection.h"

// Connection options of ARM and RISC-V targets, from the MCU information loaded now.
class BRISKTAP_CORE_EXPORT TargetOptionsConnectionArm : public TargetOptionsConnection
{
    Q_OBJECT
public:
    explicit TargetOptionsConnectionArm(QObject *parent = nullptr,
                                        const QString &settingsFile = QString());
    ~TargetOptionsConnectionArm() override;

    void fillAvailableOptions() override;
    void createOptionMap() override;
    void createInfoMap() override;
};

/*
 * Declares a connection option set that supplies its choices, option map and info texts through
 * three overrides; it adds no data members to its base class.
 */
#pragma once

#include "base/brisktapcore_global.h"
#include "base/targetoptionsconnection.h"

// Connection options of PIC32 targets.
class BRISKTAP_CORE_EXPORT TargetOptionsConnectionPic32 : public TargetOptionsConnection
{
    Q_OBJECT
public:
    explicit TargetOptionsConnectionPic32(QObject *parent = nullptr,
                                          const QString &settingsFile = QString());
    ~TargetOptionsConnectionPic32() override;

    void fillAvailableOptions() override;
    void createOptionMap() override;
    void createInfoMap() override;
};

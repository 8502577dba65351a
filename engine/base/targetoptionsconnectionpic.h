/*
 * Declares a connection option set that brings its own choices, option map and info texts through
 * three overrides and adds no data members to its base class.
 */
#pragma once

#include "base/brisktapcore_global.h"
#include "base/targetoptionsconnection.h"

// Connection options of PIC10/12/16/18 and PIC24/dsPIC targets.
class BRISKTAP_CORE_EXPORT TargetOptionsConnectionPic : public TargetOptionsConnection
{
    Q_OBJECT
public:
    explicit TargetOptionsConnectionPic(QObject *parent = nullptr,
                                        const QString &settingsFile = QString());
    ~TargetOptionsConnectionPic() override;

    void fillAvailableOptions() override;
    void createOptionMap() override;
    void createInfoMap() override;
};

#pragma once

#include "arm/targetaccessnotimplemented.h"

// The target access object of the PIC families (PIC10/12/16/18, PIC24/dsPIC, PIC32). The PIC
// programming and debug are not part of this engine yet: every operation answers 251.
class BRISKTAP_CORE_EXPORT TargetAccessPIC : public TargetAccessNotImplemented
{
    Q_OBJECT
public:
    explicit TargetAccessPIC(const QString &mcuName, QObject *parent = nullptr);

    const QString &mcuName() const { return m_mcuName; }

private:
    QString m_mcuName;
};

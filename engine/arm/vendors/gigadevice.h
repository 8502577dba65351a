#pragma once

#include "arm/vendors/xmc.h"

// GigaDevice parts, and the Infineon parts of no other family: identified and programmed as the
// XMC parts are.
class BRISKTAP_CORE_EXPORT GIGADEVICE : public XMC
{
    Q_OBJECT
public:
    GIGADEVICE(const QString &mcuName, const QString &vendor);
    ~GIGADEVICE() override;
};

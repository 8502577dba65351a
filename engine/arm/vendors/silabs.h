#pragma once

#include "arm/vendors/xmc.h"

// Silicon Labs parts: identified and programmed as the XMC parts are.
class BRISKTAP_CORE_EXPORT SILABS : public XMC
{
    Q_OBJECT
public:
    SILABS(const QString &mcuName, const QString &vendor);
    ~SILABS() override;
};

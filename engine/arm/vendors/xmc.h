#pragma once

#include "arm/target/armmcuid.h"
#include "arm/target/targetprogrammingarm.h"

// Infineon XMC parts: RAM-algorithm programming; the part is recognized when the word at the
// "MCU ID" address, masked, equals its value.
class BRISKTAP_CORE_EXPORT XMC : public TargetProgrammingArm
{
    Q_OBJECT
public:
    XMC(const QString &mcuName, const QString &vendor);
    ~XMC() override;

    int detectTarget(bool *recognized) override;

    const ArmMcuId &mcuId() const { return m_mcuId; }

private:
    ArmMcuId m_mcuId;
};

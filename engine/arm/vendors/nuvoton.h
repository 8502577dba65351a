#pragma once

#include "arm/target/armmcuid.h"
#include "arm/target/targetprogrammingarm.h"

// Nuvoton parts: RAM-algorithm programming; the part is recognized when the word at the "MCU ID"
// address equals its value, every bit compared.
class BRISKTAP_CORE_EXPORT NUVOTON : public TargetProgrammingArm
{
    Q_OBJECT
public:
    NUVOTON(const QString &mcuName, const QString &vendor);
    ~NUVOTON() override;

    int detectTarget(bool *recognized) override;

    const ArmMcuId &mcuId() const { return m_mcuId; }

private:
    ArmMcuId m_mcuId;
};

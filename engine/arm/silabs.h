#pragma once

#include "armmcuid.h"
#include "targetprogrammingarm.h"

// Silicon Labs parts: RAM-algorithm programming; the part is recognized when the word at the
// "MCU ID" address, masked, equals its value.
class BRISKTAP_CORE_EXPORT SILABS : public TargetProgrammingArm
{
    Q_OBJECT
public:
    SILABS(const QString &mcuName, const QString &vendor);
    ~SILABS() override;

    int detectTarget(bool *recognized) override;

    const ArmMcuId &mcuId() const { return m_mcuId; }

private:
    ArmMcuId m_mcuId;
};

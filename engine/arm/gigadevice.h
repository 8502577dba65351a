#pragma once

#include "armmcuid.h"
#include "targetprogrammingarm.h"

// GigaDevice parts, and the Infineon parts of no other family: RAM-algorithm programming; the
// part is recognized when the word at the "MCU ID" address, masked, equals its value.
class BRISKTAP_CORE_EXPORT GIGADEVICE : public TargetProgrammingArm
{
    Q_OBJECT
public:
    GIGADEVICE(const QString &mcuName, const QString &vendor);
    ~GIGADEVICE() override;

    int detectTarget(bool *recognized) override;

    const ArmMcuId &mcuId() const { return m_mcuId; }

private:
    ArmMcuId m_mcuId;
};

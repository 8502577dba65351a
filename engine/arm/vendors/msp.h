#pragma once

#include "arm/target/armmcuid.h"
#include "arm/target/targetprogrammingarm.h"

// Texas Instruments MSP parts: RAM-algorithm programming; the part is recognized when the word
// at the "MCU ID" address, masked, equals one of its values ("value" may list several). The JTAG
// chain holds the debug TAP alone.
class BRISKTAP_CORE_EXPORT MSP : public TargetProgrammingArm
{
    Q_OBJECT
public:
    MSP(const QString &mcuName, const QString &vendor);
    ~MSP() override;

    int detectTarget(bool *recognized) override;

    const ArmMcuId &mcuId() const { return m_mcuId; }

private:
    ArmMcuId m_mcuId;
};

#pragma once

#include "arm/vendors/stmidentity.h"
#include "arm/target/targetprogrammingarm.h"

// The STM32 family: programming through the pack's RAM flash algorithm, and the identity check
// of the STM32 debug identity register. The JTAG scan chain holds the Cortex-M debug TAP (IR of
// 4 bits) followed by the boundary-scan TAP (5 bits).
class BRISKTAP_CORE_EXPORT STM : public TargetProgrammingArm
{
    Q_OBJECT
public:
    STM(const QString &mcuName, const QString &vendor);
    ~STM() override;

    // Reads the identity on the access port the MCU information names, then returns to the
    // current core; recognized when the masked identity is one of the "MCU_ID" list. The result
    // is the status of the last read.
    int detectTarget(bool *recognized) override;

    const StmIdentity::Expected &expectedIdentity() const { return m_expected; }

private:
    StmIdentity::Expected m_expected;
};

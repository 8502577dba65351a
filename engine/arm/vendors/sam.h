#pragma once

#include "arm/target/targetprogrammingarm.h"

// Microchip SAM and PIC32C parts: RAM-algorithm programming; the identity register depends on
// the series: the DSU device identification (DID) with its die and revision cleared, or the
// CHIPID CIDR with its version cleared, one of the "MCU_ID" list.
class BRISKTAP_CORE_EXPORT SAM : public TargetProgrammingArm
{
    Q_OBJECT
public:
    static constexpr uint32_t kDsuDid = 0x41002018;
    static constexpr uint32_t kChipIdCidr = 0x400E0940;
    static constexpr uint32_t kChipIdCidrSam4 = 0x400E0740;

    SAM(const QString &mcuName, const QString &vendor);
    ~SAM() override;

    // Result: the status of the read; a series without an identity register is not recognized
    // (status 0, nothing read).
    int detectTarget(bool *recognized) override;

    // The identity register of the series (0: none) and the bits cleared before the lookup.
    uint32_t identityAddress() const { return m_identityAddress; }
    uint32_t clearedBits() const { return m_clearedBits; }

private:
    uint32_t m_identityAddress = 0;
    uint32_t m_clearedBits = 0;
};

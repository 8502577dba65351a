#pragma once

#include "arm/target/targetprogrammingarm.h"

// Texas Instruments Tiva parts: RAM-algorithm programming; the identity is the part number in
// bits 23:16 of the device identification register DID1, one of the "MCU_ID" list.
class BRISKTAP_CORE_EXPORT Tiva : public TargetProgrammingArm
{
    Q_OBJECT
public:
    static constexpr uint32_t kDid0 = 0x400FE000;
    static constexpr uint32_t kDid1 = 0x400FE004;

    Tiva(const QString &mcuName, const QString &vendor);
    ~Tiva() override;

    // Result: the status of the DID1 read.
    int detectTarget(bool *recognized) override;
};

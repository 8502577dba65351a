#pragma once

#include "arm/target/targetprogrammingarm.h"

// Toshiba parts: RAM-algorithm programming; the identity comes from the flash algorithm, whose
// init command leaves it in the parameter block's result word.
class BRISKTAP_CORE_EXPORT TOSHIBA : public TargetProgrammingArm
{
    Q_OBJECT
public:
    static constexpr qint64 kIdentityLimitMs = 10000;

    TOSHIBA(const QString &mcuName, const QString &vendor);
    ~TOSHIBA() override;

    // Loads the algorithm, runs init once more and reads the result word back; recognized when
    // it is one of the "MCU_ID" list. Result: the status of the load, the run or the read-back.
    int detectTarget(bool *recognized) override;
};

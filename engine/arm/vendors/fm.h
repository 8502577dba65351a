#pragma once

#include "arm/target/targetprogrammingarm.h"

// Infineon (formerly Cypress/Spansion) FM parts: RAM-algorithm programming; these parts have no
// identity the engine reads, so every part is accepted.
class BRISKTAP_CORE_EXPORT FM : public TargetProgrammingArm
{
    Q_OBJECT
public:
    FM(const QString &mcuName, const QString &vendor);
    ~FM() override;

    // Always recognized, with a warning; nothing is read. Result 0.
    int detectTarget(bool *recognized) override;
};

#pragma once

#include "arm/target/targetprogrammingarm.h"

class KinetisCoresight;

// NXP Kinetis parts: RAM-algorithm programming, the identity decoded from the MCU name against
// SIM_SDID and SIM_FCFG1, the chip erase through the MDM access port, and images kept from
// disabling the mass erase in their flash configuration field.
class BRISKTAP_CORE_EXPORT Kinetis : public TargetProgrammingArm
{
    Q_OBJECT
public:
    static constexpr uint32_t kSimSdid = 0x40048024;
    static constexpr uint32_t kSimFcfg1 = 0x4004804C;
    // FSEC, the flash security byte of the flash configuration field.
    static constexpr int kFsecOffset = 0x40C;

    Kinetis(const QString &mcuName, const QString &vendor);
    ~Kinetis() override;

    // Only a connect made to write or erase (ConnectMode::ToWriteOrErase) may mass-erase a
    // secured chip to open it.
    int connectTarget(int connectMode, QVersionNumber firmwareVersion) override;
    int detectTarget(bool *recognized) override;
    // 0 when the MDM-AP's mass erase leaves the chip unsecured, else 60.
    int eraseChipMass() override;
    // MEEN 10b (mass erase disabled) in FSEC becomes 11b.
    void prepareImage(QByteArray &code) override;

    bool matchPartNumber(uint32_t sdid, uint32_t fcfg1) const;
    static bool matchPartNumber(const QString &mcuName, uint32_t sdid, uint32_t fcfg1);

    KinetisCoresight &kinetisCoresight() const;
};

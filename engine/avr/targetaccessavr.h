#pragma once

#include "arm/targetaccessnotimplemented.h"

// The target access object of the AVR parts. AVR programming and debug are not part of this
// engine yet: every operation answers 251, except those the AVR parts never offer (unlock, sector
// erase, SWO), which answer 1.
class BRISKTAP_CORE_EXPORT TargetAccessAVR : public TargetAccessNotImplemented
{
    Q_OBJECT
public:
    explicit TargetAccessAVR(const QString &mcuName, QObject *parent = nullptr);

    const QString &mcuName() const { return m_mcuName; }

    int unlockTarget() override;
    int eraseChipBySector(MemoryManager *image) override;
    int getSwoData(uint8_t *buffer, uint16_t *count) override;
    int enableSwo(uint32_t baudRate) override;

private:
    QString m_mcuName;
};

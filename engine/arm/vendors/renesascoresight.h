#pragma once

#include "arm/dap/coresight.h"

// The debug port of a Renesas part. A dual-core part must be told after every connect that the
// debugger may reach both cores: 0xA501 written into the 16-bit register at 0x4000F064.
class BRISKTAP_CORE_EXPORT RenesasCoresight : public Coresight
{
public:
    static constexpr uint32_t kDualCoreRegister = 0x4000F064;
    static constexpr uint32_t kDualCoreEnable = 0xA501;

    // Two cores when the description lists exactly two.
    explicit RenesasCoresight(const QSharedPointer<ArmTargetDescription> &description);
    ~RenesasCoresight() override;

    bool isDualCore() const { return m_dualCore; }

protected:
    void afterConnect() override;

private:
    bool m_dualCore = false;
};

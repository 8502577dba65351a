#pragma once

#include "arm/dap/coresight.h"

// The debug port of a Kinetis part: its connect looks at the MDM access port (access port 1),
// which answers even while the chip is secured, and a secured chip can only be opened by the mass
// erase the MDM-AP runs. The erase happens on connect only when the connect is made to write or
// erase the chip; any other connect of a secured chip fails with 3 and leaves the flash alone.
class BRISKTAP_CORE_EXPORT KinetisCoresight : public Coresight
{
public:
    // MDM-AP registers and bits.
    static constexpr uint8_t kMdmAp = 1;
    static constexpr uint32_t kStatus = 0x00;
    static constexpr uint32_t kControl = 0x04;
    static constexpr uint32_t kIdr = 0xFC;
    static constexpr uint32_t kStatusEraseAck = 1u << 0;
    static constexpr uint32_t kStatusFlashReady = 1u << 1;
    static constexpr uint32_t kStatusSecure = 1u << 2;
    static constexpr uint32_t kStatusEraseEnabled = 1u << 5;
    static constexpr uint32_t kStatusHalted = 1u << 16;
    static constexpr uint32_t kControlErase = 1u << 0;
    static constexpr uint32_t kControlDebugRequest = 1u << 2;
    static constexpr uint32_t kControlHoldReset = 1u << 4;
    static constexpr uint32_t kIdr1 = 0x001C0000;
    static constexpr uint32_t kIdr2 = 0x001C0020;
    static constexpr int kErasePolls = 100;
    static constexpr int kHaltPolls = 200;
    static constexpr int kPollPauseMs = 10;

    explicit KinetisCoresight(const QSharedPointer<ArmTargetDescription> &description);
    ~KinetisCoresight() override;

    int connect() override;
    // The MDM-AP's mass erase; true when the chip ends unsecured.
    bool massErase();
    bool unlockAndHalt(bool secure);

    // What the next connect does, as the target sets the driver up for it: connect under reset,
    // halt the core, and whether it may erase a secured chip to open it (a connect to write or
    // erase).
    void setConnectPlan(bool underReset, bool halt, bool unlockByEraseAllowed)
    {
        m_underReset = underReset;
        m_halt = halt;
        m_unlockByEraseAllowed = unlockByEraseAllowed;
    }

private:
    uint32_t readMdm(uint32_t reg);
    void writeMdm(uint32_t reg, uint32_t value);
    // Polls the register until (value & mask) == expected; false when the polls run out.
    bool pollMdm(uint32_t reg, uint32_t mask, uint32_t expected, int polls,
                 const char *note = nullptr, uint32_t rewrite = 0, bool rewriteControl = false);
    bool massEraseInner();

    bool m_underReset = false;
    bool m_halt = true;
    bool m_unlockByEraseAllowed = false;
};

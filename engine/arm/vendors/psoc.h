#pragma once

#include "arm/target/targetprogrammingarm.h"

// Infineon (Cypress) PSoC 4 parts: RAM-algorithm programming, with the identity and the chip
// erase done by the device's system ROM (SROM) calls through CPUSS_SYSARG and CPUSS_SYSREQ. The
// core is parked in a branch-to-self loop in RAM while the SROM works, and halted before a flash
// algorithm is loaded over that loop.
class BRISKTAP_CORE_EXPORT PSOC : public TargetProgrammingArm
{
    Q_OBJECT
public:
    // Time an SROM call may stay busy.
    static constexpr qint64 kSromLimitMs = 2000;
    // The algorithm's stack reserve below the end of RAM.
    static constexpr uint32_t kStackReserve = 200;

    // CPUSS_SYSREQ: the request is taken (bit 31) or the SROM privileged code runs (bit 28).
    static constexpr uint32_t kSysreqBusy = (1u << 31) | (1u << 28);
    // CPUSS_SYSARG bits 31:28 after a call that succeeded.
    static constexpr uint32_t kSromSuccess = 0xA;

    // A register whose bit 31 only some PSoC 4 members keep; those need the SROM unlocked first.
    static constexpr uint32_t kKeepRegister = 0x40030014;
    static constexpr uint32_t kKeepBit = 1u << 31;

    // SROM requests with their key arguments (key 0xB6, then 0xD3 plus the opcode).
    static constexpr uint32_t kSiliconIdArgument = 0x0000D3B6;
    static constexpr uint32_t kSiliconIdRequest = 0x80000000;
    static constexpr uint32_t kUnlockArgument = 0x0000E8B6;
    static constexpr uint32_t kUnlockRequest = 0x80000015;
    static constexpr uint32_t kEraseAllRequest = 0x8000000A;
    static constexpr uint32_t kEraseAllKeys = 0x0000DDB6;
    static constexpr uint32_t kEraseAllParameters = 0x20000100;
    static constexpr uint32_t kFamily2EraseArgument = 0x0001E0B6;
    static constexpr uint32_t kFamily2EraseRequest = 0x8000000D;

    PSOC(const QString &mcuName, const QString &vendor);
    ~PSOC() override;

    // The SROM silicon id, masked, against the "MCU ID" value; a failed call reads as identity
    // 0. Result 0.
    int detectTarget(bool *recognized) override;
    // By the SROM for the chip's family: 0, or 60 when the call fails or stays busy.
    int eraseChipMass() override;
    // Halts the parked core.
    int prepareAlgorithmLoad() override;

    // Halts the core and lets it run a branch to itself at the start of RAM.
    void parkCore();
    // Waits up to the SROM time limit for CPUSS_SYSREQ to leave busy; true when CPUSS_SYSARG
    // then reports success.
    bool waitSrom();

    uint32_t sysarg() const { return m_sysarg; }
    uint32_t sysreq() const { return m_sysreq; }
    uint8_t family() const { return m_family; }
    uint32_t identity() const { return m_identity; }

private:
    bool sromCall(uint32_t argument, uint32_t request);
    int writeWord(uint32_t address, uint32_t value);

    uint32_t m_sysarg = 0;
    uint32_t m_sysreq = 0;
    uint32_t m_value = 0;
    uint32_t m_mask = 0;
    uint8_t m_family = 0;
    uint32_t m_identity = 0;
};

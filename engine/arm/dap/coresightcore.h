#pragma once

#include "base/brisktapcore_global.h"
#include "arm/dap/coresightbreakpointmanager.h"
#include "arm/dap/coresightdwt.h"

#include <cstdint>

class DapAccess;

// What differs between the cores of a multi-core part: the access port in front of the core,
// its type from CPUID, the TAR auto-increment boundary of that access port, and the core's
// breakpoint and watchpoint units.
class BRISKTAP_CORE_EXPORT CoresightCore
{
public:
    static constexpr uint32_t kCpuid = 0xE000ED00;
    static constexpr uint32_t kCpacr = 0xE000ED88;
    static constexpr uint32_t kDhcsr = 0xE000EDF0;
    static constexpr uint32_t kDemcr = 0xE000EDFC;
    // DHCSR writes carry the debug key in bits 31:16.
    static constexpr uint32_t kDhcsrKey = 0xA05F0000;
    static constexpr uint32_t kDhcsrHalt = 0xA05F0003;
    static constexpr uint32_t kDhcsrHaltMasked = 0xA05F000B;
    // DEMCR.VC_CORERESET: halt on the reset vector.
    static constexpr uint32_t kVcCoreReset = 1;
    static constexpr uint32_t kArmImplementer = 0x41;
    static constexpr uint32_t kPartCortexM4 = 0xC24;
    static constexpr uint32_t kPartCortexM7 = 0xC27;
    // CPUID ARCHITECTURE field [19:16] of an ARMv6-M core.
    static constexpr uint32_t kArchitectureArmv6M = 0xC;
    // CPACR CP10 and CP11 full access: the floating-point registers become readable.
    static constexpr uint32_t kCpacrFpuAccess = 0x00F00000;
    // An AHB-AP whose IDR is this wraps TAR at 4 KiB, others at 1 KiB.
    static constexpr uint32_t kApIdr4KiB = 0x24770011;
    static constexpr uint32_t kTarBoundary = 1024;
    static constexpr uint32_t kTarBoundary4KiB = 4096;
    // Failure of the CPUID read.
    static constexpr int kCoreTypeFailed = 90;

    CoresightCore(DapAccess &dap, uint8_t accessPort);

    // Halt (optionally with interrupts masked) and halt on the reset vector, or leave the core
    // running with the reset vector catch off. Result: the access status.
    int setupDebug(bool halt, bool maskInterrupts);
    // Reads the core type, opens the FPU registers, sets up the DWT and the breakpoints and
    // learns the TAR boundary. Result: 0, 90 (core type), 102 (DWT) or an access status.
    int initialize();
    int readCoreType();

    uint8_t accessPort() const { return m_accessPort; }
    uint32_t partNumber() const { return m_partNumber; }
    uint32_t architecture() const { return m_architecture; }
    // Cortex-M23, M33, M35P, M55, M85.
    bool isArmv8M() const;
    // AIRCR.VECTRESET exists on ARMv7-M cores only: it is reserved on ARMv6-M and ARMv8-M,
    // where a write of it resets nothing.
    bool hasVectorReset() const;
    uint32_t tarBoundary() const { return m_tarBoundary; }
    CoresightBreakpointManager &breakpoints() { return m_breakpoints; }
    CoresightDwt &dwt() { return m_dwt; }

private:
    DapAccess &m_dap;
    CoresightBreakpointManager m_breakpoints;
    CoresightDwt m_dwt;
    uint8_t m_accessPort;
    uint32_t m_partNumber = 0;
    uint32_t m_architecture = 0;
    uint32_t m_tarBoundary = kTarBoundary;
};

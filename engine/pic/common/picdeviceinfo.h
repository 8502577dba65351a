#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"
#include "base/memorydescriptor.h"
#include "pic/common/piccommandset.h"

#include <QString>
#include <cstdint>
#include <memory>

// The debug-enable bits of the configuration memory: the byte that holds them, which of its bits
// they are and the pattern that selects debugging.
struct PicDebugBits
{
    bool present = false;
    uint32_t byteOffset = 0; // from the start of the section's data
    uint8_t mask = 0;
    uint8_t value = 0;
    uint32_t sectionType = CONFIG; // a MemoryTypes value
};

// Volts: the operating range the entry checks the target against, and the Vpp it raises.
struct PicVoltageInfo
{
    float minimum = 0.0f;
    float maximum = 0.0f;
    float vppEntry = 0.0f;
};

// Sizes in bytes, and the entry types of the three entry modes.
struct PicProgrammingParameters
{
    uint32_t writeBufferSize = 0;
    uint32_t eraseRowSize = 0;
    uint32_t writeBufferDivisor = 1;
    uint32_t vppFirstEntryType = 0;
    uint32_t vddFirstEntryType = 0;
    uint32_t lowVoltageEntryType = 0;
};

// The one place where the PIC code reads the MCU information of the selected PIC: filled whole
// by the constructor from the MCU loaded in McuInfo, never changed afterwards. It owns the
// device's memory map and command set; callers get pointers and never free them.
//
// Absent keys are no errors: texts read empty, numbers 0, file paths the bare pack directory.
// File values go through the engine's checked path rule: a value that would leave the pack
// directory counts as absent.
class BRISKTAP_CORE_EXPORT PicDeviceInfo
{
public:
    explicit PicDeviceInfo(const QString &mcuName);
    ~PicDeviceInfo();
    PicDeviceInfo(const PicDeviceInfo &) = delete;
    PicDeviceInfo &operator=(const PicDeviceInfo &) = delete;

    QString getMcuName() const { return m_mcuName; }
    uint8_t getProgrammingInterfaceType() const { return m_programmingInterfaceType; }
    QString getIcdExecutivePath() const { return m_icdExecutivePath; }
    QString getBreakpointsPath() const { return m_breakpointsPath; }
    QString getProgrammingExecutivePath() const { return m_programmingExecutivePath; }
    QString getRegistersDescriptionPath() const { return m_registersDescriptionPath; }
    uint32_t getIcdJumpOpcode() const { return m_icdJumpOpcode; }
    uint32_t getIcdJumpSize() const { return m_icdJumpSize; }
    uint32_t getMcuId() const { return m_mcuId; }
    uint32_t getDeviceIdMask() const { return m_deviceIdMask; }
    MemoryDescriptor *getMemoryDescriptor() const { return m_memoryDescriptor.get(); }
    PicCommandSet *getCommandSet() const { return m_commandSet.get(); }
    PicDebugBits getDebugBits() const { return m_debugBits; }
    bool isSsm() const { return m_ssm; }
    // A PIC24/dsPIC (architecture "dsPIC"): its record counts "Write Buffer Size" and "Erase Row
    // Size" in packed bytes, three to an instruction, while the image holds an instruction in
    // four bytes at two addresses.
    bool countsPackedBytes() const { return m_countsPackedBytes; }
    PicVoltageInfo getVoltageInfo() const { return m_voltageInfo; }
    PicProgrammingParameters getProgrammingParameters() const { return m_programmingParameters; }

private:
    void adjustDebugExecutiveSize();
    void readDebugBits();

    QString m_mcuName;
    uint8_t m_programmingInterfaceType = 0;
    QString m_icdExecutivePath;
    QString m_breakpointsPath;
    QString m_programmingExecutivePath;
    QString m_registersDescriptionPath;
    uint32_t m_icdJumpOpcode = 0;
    uint32_t m_icdJumpSize = 0;
    uint32_t m_mcuId = 0;
    std::unique_ptr<MemoryDescriptor> m_memoryDescriptor;
    std::unique_ptr<PicCommandSet> m_commandSet;
    PicDebugBits m_debugBits;
    bool m_ssm = false;
    bool m_countsPackedBytes = false;
    PicVoltageInfo m_voltageInfo;
    PicProgrammingParameters m_programmingParameters;
    uint32_t m_deviceIdMask = 0;
};

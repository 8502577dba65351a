#pragma once

// Status codes of the engine. Every operation reports a plain int: 0 success, anything else a
// failure. Codes are grouped by range: 0-14 general and probe link, 30-45 probe, 50-72 target,
// 80-81 SWO, 90-105 debug, 110-116 probe bootloader, 120-130 power module, 160-162 image files,
// 180-181 command line, 251-254 generic.

#include "base/brisktapcore_global.h"

#include <QMap>
#include <QString>

namespace Status {
enum Code : int {
    Success = 0,
    Failed = 1,
    CommunicationLibrary = 2,
    TargetLocked = 3,
    WifiAuthenticationFailed = 4,
    SettingsValueMissing = 6,
    WifiNotAuthenticated = 7,
    MaxBreakpoints = 9,
    WrongTargetVoltage = 10,
    PowerSuppliedExternally = 11,
    FirmwareUpdateNeeded = 12,
    WifiConfigAuthenticationFailed = 13,
    WifiDebugAuthenticationFailed = 14,
    // A reply that does not answer the request: out of step, malformed, without its echo, or
    // longer than any reply the request can have.
    BadReply = 15,
    DeviceResetFailed = 30,
    WifiServerStartFailed = 31,
    DeviceCommunicationFailed = 32,
    DeviceConnectFailed = 33,
    DeviceScanFailed = 34,
    ReadConfigurationFailed = 35,
    SetConfigurationFailed = 36,
    NoSelectedDevice = 38,
    FirmwareVersionUnreadable = 39,
    DeviceNotAvailable = 40,
    // The probe took the connection, or had taken it, and then gave no reply within the time-out.
    ProbeNotAnswering = 41,
    ConfigurationUnreadable = 45,
    TargetResetFailed = 50,
    TargetNotRecognized = 51,
    SetClockFailed = 52,
    TargetConnectFailed = 53,
    TargetDisconnectFailed = 54,
    TargetInterfaceInUse = 55,
    ReadFailed = 56,
    DetectFailed = 57,
    VerifyFailed = 58,
    WriteFailed = 59,
    MassEraseFailed = 60,
    SectorEraseFailed = 61,
    BlankCheckFailed = 62,
    TargetUnsupported = 63,
    CreateTargetFailed = 64,
    PowerCycleNeeded = 65,
    TrustZoneEnabled = 66,
    DebugDisabled = 67,
    SecuredDebugFailed = 68,
    FlashAlgorithmFailed = 69,
    ProgrammingEntryFailed = 70,
    TargetCommunicationFailed = 71,
    UnlockFailed = 72,
    SwoGetDataFailed = 80,
    SwoEnableFailed = 81,
    DebugReadMemoryFailed = 90,
    DebugWriteMemoryFailed = 91,
    DebugReadRegisterFailed = 92,
    DebugWriteRegisterFailed = 93,
    DebugSetBreakpointFailed = 94,
    DebugClearBreakpointFailed = 95,
    DebugHaltFailed = 96,
    DebugIsHaltedFailed = 97,
    DebugRunFailed = 98,
    DebugStepFailed = 99,
    DebugGetIdFailed = 100,
    DebugClearAllBreakpointsFailed = 101,
    DebugExecutiveProgramFailed = 103,
    DebugExecutiveEraseFailed = 104,
    DebugCommunicationFailed = 105,
    BootloaderActivateFailed = 110,
    BootloaderEraseFailed = 111,
    BootloaderWriteFailed = 112,
    BootloaderVerifyFailed = 113,
    BootloaderInfoFailed = 114,
    BootloaderResetFailed = 115,
    BootloaderConnectFailed = 116,
    PowerSwitchFailed = 120,
    PowerThresholdFailed = 121,
    PowerVoltageFailed = 122,
    PowerBatteryOptionFailed = 123,
    PowerReadingsFailed = 124,
    PowerInfoFailed = 125,
    PowerVccReadingsFailed = 126,
    PowerConfigurationFailed = 127,
    PowerBootloaderFailed = 128,
    PowerTransferFailed = 129,
    PowerEventsFailed = 130,
    DeviceValueReadFailed = 140,
    DeviceRecordReadFailed = 141,
    ImageFileInvalid = 160,
    ImageFileOpenFailed = 161,
    HexWriteFailed = 162,
    CommandLineParseFailed = 180,
    CommandLineMissingSerial = 181,
    NotImplemented = 251,
    ConnectionExists = 252,
    SwoOverflow = 253,
    Timeout = 254,
    // The status byte a probe command takes when its reply lacks the echo or reports a failure
    // (DAP WAIT, FAULT, protocol error); a batch passes it on.
    ProbeCommandFailed = 255,
};

// The probe's link failed under an operation (the probe stopped answering, closed its link or
// is gone), rather than the part behind it: every later operation fails for the same reason.
inline bool isProbeLost(int status)
{
    return status == DeviceCommunicationFailed || status == DeviceConnectFailed
            || status == DeviceNotAvailable || status == ProbeNotAnswering;
}
} // namespace Status

// The user-facing text of every code that has one. Filled once; read-only afterwards.
BRISKTAP_CORE_EXPORT const QMap<int, QString> &statusTable();

// The text of a code's row, or "Unknown error" when the table has none. No range fallback.
BRISKTAP_CORE_EXPORT QString statusMessage(int code);

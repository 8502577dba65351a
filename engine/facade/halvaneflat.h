#pragma once

/*
 * The engine's flat exported functions, for host programs that cannot use its classes (C, and
 * any language that calls C). Each function obtains the engine on first use and returns an int
 * status of the engine's table (0 success; GetStatusMsg gives its text) unless said otherwise;
 * 1 is the flat layer's own answer for a missing precondition: no target options yet, an index
 * out of range, no MCU or image, or a null output pointer.
 *
 * Strings are zero-terminated UTF-8. The flat layer keeps process-wide state (the MCU name of the
 * last CreateTarget, one memory image, the list of the last scan) without locks: call it from one
 * thread at a time.
 *
 * Progress: the engine calls the SetUpdateCallback function in the thread that created the engine
 * (the thread of the first call). A host without an event loop therefore receives progress only
 * for operations it calls on that same thread.
 */

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(BRISKTAP_CORE_LIBRARY)
#define BRISKTAP_FLAT_EXPORT __declspec(dllexport)
#else
#define BRISKTAP_FLAT_EXPORT __declspec(dllimport)
#endif
#else
#define BRISKTAP_FLAT_EXPORT __attribute__((visibility("default")))
#endif

/* Scan_ReadDeviceFromList writes at most this many bytes, its terminating zero included. */
#define BRISKTAP_DEVICE_TEXT_SIZE 256

#ifdef __cplusplus
extern "C" {
#endif

/* Engine lifetime. */
BRISKTAP_FLAT_EXPORT void DelphiInitializeHalvane(void);
/* The minimum probe firmware version; empty before DelphiInitializeHalvane. */
BRISKTAP_FLAT_EXPORT const char *GetMinimumRequiredFirmwareVersion(void);
BRISKTAP_FLAT_EXPORT void DelphiDeInitializeHalvane(void);
BRISKTAP_FLAT_EXPORT void DeInitializeHalvane(void);

/* Probe. link 1: the debug link; any other value: the configuration link. */
BRISKTAP_FLAT_EXPORT int ConnectDevice(uint32_t link);
BRISKTAP_FLAT_EXPORT int DisconnectDevice(void);
BRISKTAP_FLAT_EXPORT int SetLinkPassword(const char *password, uint32_t link);
/* Accepted for compatibility; changes nothing. */
BRISKTAP_FLAT_EXPORT int SetConnectMode(uint32_t mode);
/* Scans USB, then the network; returns the number of probes found. */
BRISKTAP_FLAT_EXPORT int Scan_GetDevices(void);
/* Writes the text of entry `index` into `out`, which holds BRISKTAP_DEVICE_TEXT_SIZE bytes. */
BRISKTAP_FLAT_EXPORT int Scan_ReadDeviceFromList(uint32_t index, char *out);
/* Writes where entry `index` answered, "a.b.c.d:udp-port:debug-port" (empty for a USB probe),
 * with at most size - 1 bytes and a terminating zero; 1 for an index out of range, a null `out`
 * or a text that did not fit. */
BRISKTAP_FLAT_EXPORT int Scan_ReadDeviceAddress(uint32_t index, char *out, uint32_t size);
BRISKTAP_FLAT_EXPORT int Scan_SelectDeviceFromList(int index);
/* A probe address the network scan also asks: "a.b.c.d", "a.b.c.d:udp" or
 * "a.b.c.d:udp:debugport". */
BRISKTAP_FLAT_EXPORT int Scan_SetSpecificAddress(const char *address);

/* Target and options. */
BRISKTAP_FLAT_EXPORT int CreateTarget(const char *mcuName);
/* underReset: the "Connection" option's text; programmingType exactly "Debug" connects for
 * debugging. */
BRISKTAP_FLAT_EXPORT int ConnectToTarget(const char *protocol, const char *underReset,
                                         const char *programmingType);
BRISKTAP_FLAT_EXPORT int ConnectToTargetDefault(uint32_t mode);
BRISKTAP_FLAT_EXPORT int DisconnectFromTarget(void);
BRISKTAP_FLAT_EXPORT int LockTargetInterface(uint8_t lock);
BRISKTAP_FLAT_EXPORT int SetClock(const char *speed);
/* group 0: connection options, else operation options. On entry *count is the room in
 * `values`; on return the number of values written. */
BRISKTAP_FLAT_EXPORT int TargetOptionGetProperties(int group, uint32_t option, uint32_t *values,
                                                   uint32_t *count, uint32_t *current);
BRISKTAP_FLAT_EXPORT int TargetOptionSetValue(int group, uint32_t option, uint32_t value);
/* Copies the text of the option's current value ("Erase and unlock"), as GetStatusMsg copies;
 * 1 without options, for an option the set has not got, or when the text did not fit. */
BRISKTAP_FLAT_EXPORT int TargetOptionGetCurrentText(int group, uint32_t option, char *buffer,
                                                    uint32_t size);
/* halt exactly "Enabled" halts after the reset. */
BRISKTAP_FLAT_EXPORT int ResetTarget(const char *resetType, const char *halt);
BRISKTAP_FLAT_EXPORT int ResetTargetDefault(void);
BRISKTAP_FLAT_EXPORT int PowerSetTargetVoltage(float volts);

/* Programming with an image file (Intel HEX or raw binary): 161 when the file cannot be opened,
 * 160 when it is not a valid image, holds nothing for the MCU, or holds bytes (other than erased
 * ones) outside every memory section of the MCU; the target is not touched then, and
 * GetLastProblem says why. */
/* Loads the image file for the MCU of the last CreateTarget as WriteChip would and checks it,
 * without the probe or the target: 0, 161 or 160 as above, 1 without an MCU. */
BRISKTAP_FLAT_EXPORT int CheckImageFile(const char *file);
BRISKTAP_FLAT_EXPORT int WriteChip(const char *file, uint8_t flag);
BRISKTAP_FLAT_EXPORT int VerifyChip(const char *file, bool *verified, uint32_t verifyType);
BRISKTAP_FLAT_EXPORT int EraseChipBySector(const char *file);
BRISKTAP_FLAT_EXPORT int EraseChipMass(void);
BRISKTAP_FLAT_EXPORT int CheckChipBlank(bool *blank, uint8_t mode);

/* Programming with the flat layer's memory image. */
BRISKTAP_FLAT_EXPORT int CreateMemBuffer(void);
BRISKTAP_FLAT_EXPORT int AddToMemBuffer(uint32_t address, const char *data, uint32_t length);
BRISKTAP_FLAT_EXPORT int GetFromMemBuffer(uint32_t address, uint8_t *out, uint32_t length);
/* How many of the `length` bytes from `address` the memories of the MCU of the last CreateTarget
 * hold in one run: *available, at most `length`. GetFromMemBuffer answers 0xFF for bytes outside
 * them, read from the part or not. 0; 1 without an MCU or `available`, or when no memory holds
 * `address` (GetLastProblem then names the MCU's memories, each from its first to its last
 * address). Nothing is sent to the probe. */
BRISKTAP_FLAT_EXPORT int CheckReadRange(uint32_t address, uint32_t length, uint32_t *available);
/* Where the program memory (CODE) of the MCU of the last CreateTarget starts, as GetFromMemBuffer
 * and CheckReadRange count addresses: *address. 0; 1 without an MCU or `address`, or for an MCU
 * without program memory (GetLastProblem then says so). Nothing is sent to the probe. */
BRISKTAP_FLAT_EXPORT int GetCodeStartAddress(uint32_t *address);
BRISKTAP_FLAT_EXPORT int DownloadMemBufferToTarget(uint8_t flag);
BRISKTAP_FLAT_EXPORT int UploadMemBufferFromTarget(void);
BRISKTAP_FLAT_EXPORT int VerifyMemBuffer(bool *verified, uint32_t verifyType);

/* Debug. */
BRISKTAP_FLAT_EXPORT int ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length,
                                    uint8_t kind);
BRISKTAP_FLAT_EXPORT int WriteMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                     uint8_t kind);
BRISKTAP_FLAT_EXPORT int ReadCoreRegister(uint32_t reg, uint32_t *value);
BRISKTAP_FLAT_EXPORT int WriteCoreRegister(uint32_t reg, uint32_t value);
BRISKTAP_FLAT_EXPORT int SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type);
BRISKTAP_FLAT_EXPORT int ClearBreakpoint(uint32_t address, uint8_t type);
BRISKTAP_FLAT_EXPORT int ClearAllBreakpoints(void);
BRISKTAP_FLAT_EXPORT int HaltTarget(void);
BRISKTAP_FLAT_EXPORT int IsHalted(bool *halted);
BRISKTAP_FLAT_EXPORT int RunTarget(void);
BRISKTAP_FLAT_EXPORT int StepTarget(void);
BRISKTAP_FLAT_EXPORT int SetPeripheralFreeze(uint8_t freeze);

/* Progress and texts. */
BRISKTAP_FLAT_EXPORT int SetUpdateCallback(void (*callback)(int percent));
/* Copies the text of `code` with at most size - 1 bytes and a terminating zero (nothing when
 * size is 0); 1 when the whole text did not fit. */
BRISKTAP_FLAT_EXPORT int GetStatusMsg(int code, char *buffer, uint32_t size);
/* Copies, as GetStatusMsg does, why the last call of this thread that failed failed, in the
 * engine's words: a CreateTarget (63: no pack for the MCU in the packs folder, the pack pass
 * phrase missing, no target family), an image file check (160, 161; the file named), a refused
 * probe link (33: a probe that answers without TLS where TLS is configured, unreadable TLS pins)
 * or target connection (10: the target voltage and the part's range); empty when the call gave
 * no reason. Ask right after the failed call: the next call of the engine starts afresh. */
BRISKTAP_FLAT_EXPORT int GetLastProblem(char *buffer, uint32_t size);
/* Stops the chip read, write, verify or blank check under way (UploadMemBufferFromTarget,
 * WriteChip, DownloadMemBufferToTarget, VerifyChip, VerifyMemBuffer, CheckChipBlank) before its
 * end, as a user's interrupt asks: nothing more of it is sent to the probe, so it ends within
 * one exchange with the probe and fails with its own status (GetLastProblem then says it was
 * stopped); the steps after it work as usual. Without such an operation under way (between two
 * steps, or as one starts) it stops the next one at its first exchange; the next
 * ConnectToTarget drops a stop no operation took. Safe to call from another thread and from a
 * signal handler. */
BRISKTAP_FLAT_EXPORT void StopOperation(void);

#ifdef __cplusplus
}
#endif

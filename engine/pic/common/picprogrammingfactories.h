#pragma once

#include "base/brisktapcore_global.h"

#include <cstdint>

class PicDeviceInfo;
class ProgrammingEntryInterface;
class ProgrammingInterfacePic8;
class ProgrammingInterfacePic16;
class ProgrammingInterfacePic32;
class EjtagAccess;
class QObject;

// Which classes program a PIC10/12/16/18 part is decided from its MCU information: the
// programming interface type picks the algorithm, the connection option's entry mode and the
// pack's entry type for that mode pick the program-mode entry. Each factory returns a new object
// whose QObject parent is `owner`, or null: then a "coredll" debug line and a "coreWarning" line
// naming the MCU-information key say why, and the caller keeps no object.

// Entry modes of the connection option "Programming Type".
enum PicEntryMode : int {
    PicEntryLowVoltage = 0,
    PicEntryVddFirst = 1,
    PicEntryVppFirst = 2,
};

// By "Programming Interface Type": the command-set types 1, 2, 3, 5, 8, 9 and 10 and the
// core-instruction types 4, 6 and 7.
BRISKTAP_CORE_EXPORT ProgrammingInterfacePic8 *createProgrammingInterfacePic8(PicDeviceInfo *device,
                                                                              QObject *owner);
// PIC24/dsPIC parts by "Programming Interface Type": the core-instruction type 8 and the
// executive-assisted types 9 and 10.
BRISKTAP_CORE_EXPORT ProgrammingInterfacePic16 *
createProgrammingInterfacePic16(PicDeviceInfo *device, QObject *owner);
// By the entry mode and the entry type the device record gives for it (1 to 5; Vpp first 1 to 3).
BRISKTAP_CORE_EXPORT ProgrammingEntryInterface *
createProgrammingEntry(int mode, PicDeviceInfo *device, QObject *owner);
// PIC32 parts by the "Programming Type" option (0 without, 1 with the programming executive)
// and "Programming Interface Type" (1 and 2); the algorithm works through `ejtag`.
BRISKTAP_CORE_EXPORT ProgrammingInterfacePic32 *
createProgrammingInterfacePic32(int mode, PicDeviceInfo *device, EjtagAccess *ejtag,
                                QObject *owner);

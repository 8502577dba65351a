#pragma once

// Small value types shared by the engine's interface and every deliverable built against it.

#include <QMetaType>
#include <cstdint>

// The link to the probe.
enum COMMUNICATION_TYPE : uint8_t {
    COMMUNICATION_USB_HID = 0,
    COMMUNICATION_NETWORK = 1,
    COMMUNICATION_NONE = 255,
};

// What a link-state poll found out about the selected probe.
enum DEVICE_LINK_STATE : uint8_t {
    DEVICE_LINK_CLOSED = 0,
    DEVICE_LINK_BLOCKED = 1, // the probe is in use by another host
    DEVICE_LINK_AVAILABLE = 2,
};

// Which of the probe's two network links a connect opens.
enum OPERATION_TYPE : uint8_t {
    OPERATION_CONFIGURATION_LINK = 0,
    OPERATION_DEBUG_LINK = 1,
};

enum TargetArchitecture : int {
    ARM = 0,
    PIC = 1,
    PIC32 = 2,
    dsPIC = 3,
    RISCV = 4,
    AVR = 5,
    UNKNOWN_ARCHITECTURE = 6,
};

enum BreakpointType : uint8_t {
    HARDWARE_BREAKPOINT = 0,
    SOFTWARE_BREAKPOINT = 5,
};

// Sections of a target's memory map.
enum MemoryTypes : int {
    CODE = 0,
    DATA = 1,
    PROG_BOOT = 2,
    CONFIG = 3,
    DBG_JUMP = 4,
    DBG_EXEC = 5,
    DEVICE_ID = 6,
    USER_ID = 7,
};

// Kind of a user-facing log line.
enum LOGGER_MESSAGE_TYPE : int {
    LOGGER_DEFAULT = 0,
    LOGGER_INFO = 1,
    LOGGER_WARNING = 2,
    LOGGER_SUCCESS = 3,
    LOGGER_ERROR = 4,
};

Q_DECLARE_METATYPE(COMMUNICATION_TYPE)
Q_DECLARE_METATYPE(DEVICE_LINK_STATE)
Q_DECLARE_METATYPE(OPERATION_TYPE)
Q_DECLARE_METATYPE(TargetArchitecture)
Q_DECLARE_METATYPE(BreakpointType)
Q_DECLARE_METATYPE(MemoryTypes)
Q_DECLARE_METATYPE(LOGGER_MESSAGE_TYPE)

// Registers the types above with Qt's meta-type system under their own names (and "int16_t"), so
// that they travel through queued signal connections. Safe to call more than once.
#include "base/brisktapcore_global.h"
BRISKTAP_CORE_EXPORT void registerHalvaneMetaTypes();

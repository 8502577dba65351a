#pragma once

// The requests of the GDB remote serial protocol that the server tells apart: one value per
// packet key (the leading text of a packet). A request travels from the packet reader to the
// executor as the pair of its value and the packet's payload (the packet without its key).

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <utility>

enum class CommandsGDB : int {
    UnsupportedCommand = 0, // "Unsupported command", also a packet longer than the reader takes
    NoKey = 1, // a packet that no key matches
    Interrupt, // the byte 0x03 outside a packet
    ChecksumFailure, // a packet whose checksum did not match; the payload is the whole packet
    ExtendedMode, // "!"
    Acknowledge, // "+"
    StopReason, // "?"
    ContinueWithSignal, // "C"
    Detach, // "D"
    FileIoReply, // "F"
    WriteRegisters, // "G"
    SetThread, // "H"
    CycleStepWithSignal, // "I"
    WriteMemoryHex, // "M"
    WriteRegister, // "P"
    StartNoAckMode, // "QStartNoAckMode"
    Restart, // "R"
    StepWithSignal, // "S"
    ThreadAlive, // "T"
    WriteMemoryBinary, // "X"
    InsertSoftwareBreakpoint, // "Z0,"
    InsertHardwareBreakpoint, // "Z1,"
    InsertWriteWatchpoint, // "Z2,"
    InsertReadWatchpoint, // "Z3,"
    InsertAccessWatchpoint, // "Z4,"
    Continue, // "c"
    EraseChip, // "e"
    ReadRegisters, // "g"
    CycleStep, // "i"
    Kill, // "k"
    ReadMemory, // "m"
    ReadRegister, // "p"
    QueryAttached, // "qAttached"
    QueryCurrentThread, // "qC"
    QueryOffsets, // "qOffsets"
    QueryThreadInfo, // "qP"
    MonitorCommand, // "qRcmd,"
    QuerySupported, // "qSupported"
    QuerySymbol, // "qSymbol"
    QueryTraceStatus, // "qTStatus"
    QueryTraceVariableFirst, // "qTfV"
    QueryThreadList, // "qThread"
    QueryTraceVariableNext, // "qTsV"
    ReadFeatures, // "qXfer:features:read:"
    ReadMemoryMap, // "qXfer:memory-map:read"
    QueryFirstThreadInfo, // "qfThreadInfo"
    QueryNextThreadInfo, // "qsThreadInfo"
    ResetSystem, // "r"
    Step, // "s"
    Search, // "t"
    Attach, // "vAttach"
    ContinueActions, // "vCont"
    CtrlC, // "vCtrlC"
    HostFileIo, // "vFile"
    FlashDone, // "vFlashDone"
    FlashErase, // "vFlashErase"
    FlashWrite, // "vFlashWrite"
    KillProcess, // "vKill"
    MustReplyEmpty, // "vMustReplyEmpty"
    Run, // "vRun"
    Stopped, // "vStopped"
    RemoveSoftwareBreakpoint, // "z0,"
    RemoveHardwareBreakpoint, // "z1,"
    RemoveWriteWatchpoint, // "z2,"
    RemoveReadWatchpoint, // "z3,"
    RemoveAccessWatchpoint, // "z4,"
};

using GdbRequest = std::pair<CommandsGDB, QByteArray>;

Q_DECLARE_METATYPE(CommandsGDB)
Q_DECLARE_METATYPE(GdbRequest)

// The packet table: every key with its value, ordered by key. No key begins another key, so at
// most one key matches any packet.
const QMap<QString, CommandsGDB> &gdbPacketTable();

// Whether the payload of `command` arrives escaped ("}" x stands for x XOR 0x20).
bool isEscapedCommand(CommandsGDB command);

// Registers the request types for queued signals between the main and the worker thread.
void registerGdbMetaTypes();

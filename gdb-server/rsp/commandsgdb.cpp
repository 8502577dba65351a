/*
 * Holds the shared vocabulary of the GDB packets: which opening text means which command, and
 * which commands carry escaped data. The parser finds a packet's key in the table, cuts it off,
 * and asks isEscapedCommand whether the remainder has to be unescaped. The resulting command and
 * payload can then cross from the main thread to the worker in queued signals, which is what the
 * metatype registration is for.
 */
#include "rsp/commandsgdb.h"

const QMap<QString, CommandsGDB> &gdbPacketTable()
{
    // Built on the first call and constant afterwards, so the returned reference stays valid and
    // every caller shares one map. Keys are case-sensitive: "c" continues, "C" continues with a
    // signal. Whatever punctuation a key includes is missing from the payload, and the handlers
    // depend on that: "Z0,8000,2" leaves "8000,2", while "vFlashWrite:8000:" leaves ":8000:" with
    // its leading colon. Changing a key's end therefore changes what its handler receives.
    static const QMap<QString, CommandsGDB> table = {
        {QStringLiteral("\x03"), CommandsGDB::Interrupt},
        {QStringLiteral("!"), CommandsGDB::ExtendedMode},
        {QStringLiteral("+"), CommandsGDB::Acknowledge},
        {QStringLiteral("?"), CommandsGDB::StopReason},
        {QStringLiteral("C"), CommandsGDB::ContinueWithSignal},
        {QStringLiteral("D"), CommandsGDB::Detach},
        {QStringLiteral("F"), CommandsGDB::FileIoReply},
        {QStringLiteral("G"), CommandsGDB::WriteRegisters},
        {QStringLiteral("H"), CommandsGDB::SetThread},
        {QStringLiteral("I"), CommandsGDB::CycleStepWithSignal},
        {QStringLiteral("M"), CommandsGDB::WriteMemoryHex},
        {QStringLiteral("P"), CommandsGDB::WriteRegister},
        {QStringLiteral("QStartNoAckMode"), CommandsGDB::StartNoAckMode},
        {QStringLiteral("R"), CommandsGDB::Restart},
        {QStringLiteral("S"), CommandsGDB::StepWithSignal},
        {QStringLiteral("T"), CommandsGDB::ThreadAlive},
        {QStringLiteral("Unsupported command"), CommandsGDB::UnsupportedCommand},
        {QStringLiteral("X"), CommandsGDB::WriteMemoryBinary},
        {QStringLiteral("Z0,"), CommandsGDB::InsertSoftwareBreakpoint},
        {QStringLiteral("Z1,"), CommandsGDB::InsertHardwareBreakpoint},
        {QStringLiteral("Z2,"), CommandsGDB::InsertWriteWatchpoint},
        {QStringLiteral("Z3,"), CommandsGDB::InsertReadWatchpoint},
        {QStringLiteral("Z4,"), CommandsGDB::InsertAccessWatchpoint},
        {QStringLiteral("c"), CommandsGDB::Continue},
        {QStringLiteral("e"), CommandsGDB::EraseChip},
        {QStringLiteral("g"), CommandsGDB::ReadRegisters},
        {QStringLiteral("i"), CommandsGDB::CycleStep},
        {QStringLiteral("k"), CommandsGDB::Kill},
        {QStringLiteral("m"), CommandsGDB::ReadMemory},
        {QStringLiteral("p"), CommandsGDB::ReadRegister},
        {QStringLiteral("qAttached"), CommandsGDB::QueryAttached},
        {QStringLiteral("qC"), CommandsGDB::QueryCurrentThread},
        {QStringLiteral("qOffsets"), CommandsGDB::QueryOffsets},
        {QStringLiteral("qP"), CommandsGDB::QueryThreadInfo},
        {QStringLiteral("qRcmd,"), CommandsGDB::MonitorCommand},
        {QStringLiteral("qSupported"), CommandsGDB::QuerySupported},
        {QStringLiteral("qSymbol"), CommandsGDB::QuerySymbol},
        {QStringLiteral("qTStatus"), CommandsGDB::QueryTraceStatus},
        {QStringLiteral("qTfV"), CommandsGDB::QueryTraceVariableFirst},
        {QStringLiteral("qThread"), CommandsGDB::QueryThreadList},
        {QStringLiteral("qTsV"), CommandsGDB::QueryTraceVariableNext},
        {QStringLiteral("qXfer:features:read:"), CommandsGDB::ReadFeatures},
        {QStringLiteral("qXfer:memory-map:read"), CommandsGDB::ReadMemoryMap},
        {QStringLiteral("qfThreadInfo"), CommandsGDB::QueryFirstThreadInfo},
        {QStringLiteral("qsThreadInfo"), CommandsGDB::QueryNextThreadInfo},
        {QStringLiteral("r"), CommandsGDB::ResetSystem},
        {QStringLiteral("s"), CommandsGDB::Step},
        {QStringLiteral("t"), CommandsGDB::Search},
        {QStringLiteral("vAttach"), CommandsGDB::Attach},
        {QStringLiteral("vCont"), CommandsGDB::ContinueActions},
        {QStringLiteral("vCtrlC"), CommandsGDB::CtrlC},
        {QStringLiteral("vFile"), CommandsGDB::HostFileIo},
        {QStringLiteral("vFlashDone"), CommandsGDB::FlashDone},
        {QStringLiteral("vFlashErase"), CommandsGDB::FlashErase},
        {QStringLiteral("vFlashWrite"), CommandsGDB::FlashWrite},
        {QStringLiteral("vKill"), CommandsGDB::KillProcess},
        {QStringLiteral("vMustReplyEmpty"), CommandsGDB::MustReplyEmpty},
        {QStringLiteral("vRun"), CommandsGDB::Run},
        {QStringLiteral("vStopped"), CommandsGDB::Stopped},
        {QStringLiteral("z0,"), CommandsGDB::RemoveSoftwareBreakpoint},
        {QStringLiteral("z1,"), CommandsGDB::RemoveHardwareBreakpoint},
        {QStringLiteral("z2,"), CommandsGDB::RemoveWriteWatchpoint},
        {QStringLiteral("z3,"), CommandsGDB::RemoveReadWatchpoint},
        {QStringLiteral("z4,"), CommandsGDB::RemoveAccessWatchpoint},
    };
    return table;
}

bool isEscapedCommand(CommandsGDB command)
{
    // Binary writes may hold "#", "$" or "}" as data, which the client sends escaped; left as they
    // are, such bytes would count double and shift the data after them. Hex digits contain no "}",
    // so a hex write passes through unchanged. For any other command a "}" stays in the payload as
    // received.
    return command == CommandsGDB::WriteMemoryHex || command == CommandsGDB::WriteMemoryBinary
            || command == CommandsGDB::FlashWrite;
}

void registerGdbMetaTypes()
{
    // A queued connection copies its arguments into an event and looks their types up by name, so
    // this has to run before the first such signal is emitted. The names must match the spelling
    // used in the signal and slot signatures.
    qRegisterMetaType<CommandsGDB>("CommandsGDB");
    qRegisterMetaType<GdbRequest>("GdbRequest");
}

// libFuzzer target for the GDB remote protocol: the bytes a client sends are cut into packets by
// the server's packet reader and carried out by its executor over the GDB engine adapter, with
// the tests' fake engine as the engine. Besides crashes and sanitizer reports it checks that each
// request gets exactly one reply (which a continue, a step or an interrupt may leave unwritten),
// that no written reply holds a byte gdb reads as framing, and that a client's breakpoints are
// cleared when it leaves.
//
// The first byte chooses how the run goes: its low three bits the target (0 to 5 an
// architecture's, 6 an ARM target whose every operation fails, 7 one that keeps running), bit 3
// whether the checksums of the packets that follow are set right before reading (random bytes
// almost never carry one), and its high four bits the size of the pieces the bytes arrive in
// (1 << n bytes).

#include "adapters/adapterbrisktapgdb.h"
#include "adapters/adapterfactorygdb.h"
#include "fakeengine.h"
#include "mcuinfo.h"
#include "rsp/commandexecutegdb.h"
#include "rsp/commandparsergdb.h"
#include "rsp/commandresponsegdb.h"
#include "rsp/hexconversions.h"

#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t kFlash = 0x08000000;
constexpr int kFailingTarget = 6;
constexpr int kRunningTarget = 7;

// The engine operations of a connected target (the connection itself succeeds).
const char *const kTargetOperations[]
        = {"ReadMemory",        "WriteMemory",   "ReadCoreRegister", "ReadAllCoreRegisters",
           "WriteCoreRegister", "SetBreakpoint", "ClearBreakpoint",  "ResetTarget",
           "HaltTarget",        "IsHalted",      "RunTarget",        "StepTarget",
           "ReadChip",          "WriteChip",     "VerifyChip",       "EraseChipMass",
           "EraseChipBySector"};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz-rsprequests: %s\n", what);
        std::abort();
    }
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// Every "$...#xy" gets the right checksum in place of xy (where both digits are there).
QByteArray withChecksumsSet(QByteArray bytes)
{
    qsizetype start = bytes.indexOf('$');
    while (start >= 0) {
        const qsizetype hash = bytes.indexOf('#', start + 1);
        if (hash < 0 || hash + 2 >= bytes.size())
            break;
        bytes.replace(hash + 1, 2, checksum(bytes.mid(start + 1, hash - start - 1)));
        start = bytes.indexOf('$', hash + 3);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication application(*argc, *argv);
    // Packs are looked for in an empty folder of the run's own, never the user's.
    static QTemporaryDir packs;
    static McuInfo information(packs.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    if (settings & 0x08)
        bytes = withChecksumsSet(bytes);
    const qsizetype piece = qsizetype(1) << (settings >> 4);

    // The part's flash for the image the adapter builds: 0x08000000 to 0x08001000.
    McuInfo::m_information = {{"Architecture", "ARM"},
                              {"Base Addr", "8000000"},
                              {"Flash Size", "1000"},
                              {"Empty word", "FFFFFFFF"}};

    FakeEngine engine;
    const int target = settings & 0x07;
    engine.setArchitecture(target < UNKNOWN_ARCHITECTURE ? TargetArchitecture(target) : ARM);
    if (target == kFailingTarget) {
        for (const char *operation : kTargetOperations)
            engine.setStatus(QLatin1String(operation), 1);
    }
    engine.setHalted(target != kRunningTarget);
    for (const auto &[key, value] : {std::pair{"Base Addr", "8000000"},
                                     {"Flash Size", "1000"},
                                     {"RAM Addr", "20000000"},
                                     {"RAM Size", "1000"},
                                     {"Under reset", "1"}})
        engine.setMcuInfoValue(QLatin1String(key), QLatin1String(value));
    engine.setChipContent(kFlash, QByteArray::fromHex("00100020c1000008deadbeef01020304"));
    AdapterFactoryGdb::setCreator(
            [&engine](const QString &mcuName, const QString &, const QString &) {
                return std::make_shared<AdapterBrisktapGdb>(&engine, mcuName);
            });

    int replies = 0;
    int done = 0;
    {
        CommandExecuteGdb executor(QString(), 0);
        QObject::connect(&executor, &CommandExecuteGdb::signalSendResponse,
                         [&replies](const QByteArray &reply) {
                             ++replies;
                             if (reply.startsWith(CommandResponseGdb::kNoReply))
                                 return;
                             // gdb reads "$", "#" and "}" as framing and "*" as a repeat count.
                             for (const char c : {'$', '#', '}', '*'})
                                 check(!reply.contains(c), "a reply holds a framing character");
                         });
        QObject::connect(&executor, &CommandExecuteGdb::signalCommandDone, [&done] { ++done; });
        executor.slotInitialize();
        const auto *poll = executor.findChild<QTimer *>();

        CommandParserGdb parser;
        parser.setSocket(nullptr);
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            for (const GdbRequest &received : parser.extractRequests(bytes.mid(at, piece))) {
                // A packet whose checksum failed is asked for again ("-") while acknowledgements
                // are on, and carried out only without them, as the server's readers do.
                const std::optional<GdbRequest> served
                        = CommandParserGdb::toServe(received, executor.ackMode());
                if (!served || served->first == CommandsGDB::Acknowledge)
                    continue;
                const GdbRequest &request = *served;
                const int repliesBefore = replies;
                const int doneBefore = done;
                executor.slotExecuteCommand(request.first, request.second);
                check(done == doneBefore + 1, "a request not reported done once");
                check(replies == repliesBefore + 1, "a request not answered once");
            }
            // The halt poll runs between reads, as its timer would.
            if (poll && poll->isActive())
                executor.slotCheckIsHalted();
        }
        executor.clientLeft();
    }
    AdapterFactoryGdb::setCreator({});
    check(!AdapterFactoryGdb::hasSession(), "the adapter outlived its client");

    // The client's breakpoints went with it: each one set was cleared after it was last set (on
    // the failing target none is ever set).
    if (target == kFailingTarget)
        return 0;
    QHash<QPair<uint32_t, uint32_t>, bool> left; // (address, type): still set
    for (const FakeEngine::Call &call : engine.calls()) {
        const bool setting = call.name == QLatin1String("SetBreakpoint");
        if (!setting && call.name != QLatin1String("ClearBreakpoint"))
            continue;
        const uint32_t address = call.arguments.value(0).toUInt();
        const uint32_t type = call.arguments.value(setting ? 3 : 1).toUInt();
        left[qMakePair(address, type)] = setting;
    }
    for (const bool stillSet : std::as_const(left))
        check(!stillSet, "a breakpoint of the client was left set");
    return 0;
}

// libFuzzer target for the control protocol: the bytes a client sends are cut into request bodies
// by the control port's reader and carried out by its executor over the control adapter, with the
// tests' fake engine as the engine. Besides crashes and sanitizer reports it checks that the
// reader never hands on a body above its cap, that each body gets exactly one reply after its
// progress messages, each a JSON object, and that every reply framed by the writer reads back
// whole through a fresh reader.
//
// The first byte chooses how the run goes: its high four bits the size of the pieces the bytes
// arrive in (1 << n bytes), its low four bits the status the engine's target operations answer
// (0: they succeed).

#include "adapters/adapterbrisktapprogutiltiy.h"
#include "control/commandexecuteprogutility.h"
#include "control/commandparserprogutility.h"
#include "control/commandresponseprogutility.h"
#include "fakeengine.h"
#include "mcuinfo.h"
#include "targetdescriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kMcu = QStringLiteral("FUZZPART");
constexpr uint32_t kFlash = 0x08000000;
// Small enough that inputs reach past it.
constexpr qint64 kMaxBodyBytes = 2048;

const char *const kTargetOperations[] = {"ConnectDevice",
                                         "ConnectToTarget",
                                         "WriteChip",
                                         "ReadChip",
                                         "VerifyChip",
                                         "EraseChipMass",
                                         "CheckChipBlank",
                                         "DetectTarget",
                                         "CreateTarget",
                                         "ScanDevices",
                                         "SelectDevice",
                                         "GetDeviceConfiguration",
                                         "SetDeviceConfiguration"};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz-controlrequests: %s\n", what);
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

// The option sets save their values at every change with a synced write: in memory where the
// system has a memory file system, so that the disk does not set the pace.
QTemporaryDir *workDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm/brisktap-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/brisktap-fuzz-XXXXXX"));
    return &dir;
}

QJsonObject partInformation()
{
    return {{"Name", kMcu},
            {"Architecture", "ARM"},
            {"Base Addr", "8000000"},
            {"Flash Size", "1000"},
            {"RAM Addr", "20000000"},
            {"RAM Size", "1000"},
            {"Empty word", "FFFFFFFF"},
            {"SWD", "1"}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication application(*argc, *argv);
    // Packs are looked for in an empty folder of the run's own, never the user's.
    static McuInfo information(workDir()->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const qsizetype piece = qsizetype(1) << (settings >> 4);

    McuInfo::m_information = partInformation();
    const QString optionsFile = workDir()->filePath(QStringLiteral("options.ini"));
    QFile::remove(optionsFile);
    auto descriptor = QSharedPointer<TargetDescriptor>::create(nullptr, optionsFile);
    descriptor->updateDescriptor(kMcu);

    FakeEngine engine;
    engine.setArchitecture(ARM);
    for (const char *key : {"Base Addr", "Flash Size", "RAM Addr", "RAM Size"})
        engine.setMcuInfoValue(QLatin1String(key), partInformation().value(QLatin1String(key)));
    engine.setTargetDescriptor(descriptor);
    engine.setChipContent(kFlash, QByteArray::fromHex("00100020c1000008deadbeef01020304"));
    if (const int status = settings & 0x0F) {
        for (const char *operation : kTargetOperations)
            engine.setStatus(QLatin1String(operation), status);
    }

    QList<QByteArray> replies;
    CommandExecuteProgUtility executor{QString()};
    executor.setAdapter(new AdapterBrisktapProgUtiltiy(&engine, kMcu));
    QObject::connect(&executor, &CommandExecuteProgUtility::signalSendResponse,
                     [&replies](const QByteArray &reply) { replies.append(reply); });

    CommandParserProgUtility reader;
    reader.setMaxBodyBytes(kMaxBodyBytes);
    reader.setSocket(nullptr);
    QObject::connect(
            &reader, &CommandParserProgUtility::contentReceived, [&](const QByteArray &body) {
                check(body.size() <= kMaxBodyBytes, "a body above the cap handed on");
                replies.clear();
                executor.slotExecuteCommand(body);
                check(!replies.isEmpty(), "a request without a reply");
                for (qsizetype i = 0; i < replies.size(); ++i) {
                    const QJsonObject reply = QJsonDocument::fromJson(replies.at(i)).object();
                    const bool last = i + 1 == replies.size();
                    check(reply.value(QStringLiteral("type")).toString()
                                  == (last ? QLatin1String("cmdResponse")
                                           : QLatin1String("progress")),
                          "a reply that is not one answer after its progress");
                }
            });
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.mid(at, piece));

    // What the writer frames, a fresh reader reads back whole.
    for (const QByteArray &reply : std::as_const(replies)) {
        CommandParserProgUtility again;
        again.setMaxBodyBytes(qint64(1) << 30);
        QByteArrayList bodies;
        QObject::connect(&again, &CommandParserProgUtility::contentReceived,
                         [&bodies](const QByteArray &body) { bodies.append(body); });
        again.feed(CommandResponseProgUtility::frame(QString::fromUtf8(reply)));
        check(bodies == QByteArrayList{reply}, "a framed reply does not read back whole");
    }
    return 0;
}

// zirezuve-zer-ododuz: the GDB remote server. Serves the GDB remote serial protocol for one or
// two target cores and the control protocol, each on its own TCP port.

#include "adapters/adapterbrisktapgdb.h"
#include "adapters/adapterfactorygdb.h"
#include "server/brisktapsettings.h"
#include "control/commandexecuteprogutility.h"
#include "rsp/commandsgdb.h"
#include "server/configuredprobe.h"
#include "adapters/enginehandle.h"
#include "halvaneinterface.h"
#include "target/mcucorecount.h"
#include "rsp/processinggdb.h"
#include "control/processingprogutility.h"
#include "server/processingthread.h"
#include "server/servercommandlineoptions.h"
#include "server/serverconfiguration.h"
#include "server/serverconfigurationfile.h"
#include "server/serverhandler.h"
#include "server/sslserver.h"
#include "server/terminationsignals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSslConfiguration>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kStartFailed = -1;
constexpr int kUsageError = 2;

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printCause(const QString &cause)
{
    std::fprintf(stderr, "zirezuve-zer-ododuz: %s\n", cause.toLocal8Bit().constData());
    std::fflush(stderr);
}

struct Port
{
    std::unique_ptr<ProcessingServer> processor;
    std::unique_ptr<ServerHandler> handler;
    QString label;
};

} // namespace

int main(int argc, char **argv)
{
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillforge"));
    QCoreApplication::setApplicationName(QStringLiteral("zirezuve-zer-ododuz"));
    registerGdbMetaTypes();

    ServerConfiguration &configuration = ServerConfiguration::instance();
    auto settings = std::make_unique<BrisktapSettings>(true, QString());
    auto options = std::make_unique<ServerCommandLineOptions>();
    if (!options->process(QCoreApplication::arguments())) {
        printCause(options->errorText());
        std::fputs(options->helpText().toLocal8Bit().constData(), stderr);
        return kUsageError;
    }
    if (options->showHelp())
        return 0;
    if (options->isVersionRequested()) {
        printLine(QStringLiteral("zirezuve-zer-ododuz %1")
                          .arg(QLatin1String(CommandExecuteProgUtility::kServerVersion)));
        return 0;
    }

    // A packs folder that is not there describes no part: said as such, not as a part missing.
    const QFileInfo packs(configuration.packsPath());
    if (!configuration.packsPath().isEmpty() && !packs.isDir()) {
        printCause(QStringLiteral("the packs folder \"%1\" %2 (--packs)")
                           .arg(configuration.packsPath(),
                                packs.exists() ? QStringLiteral("is a file, not a folder")
                                               : QStringLiteral("does not exist")));
        return kStartFailed;
    }

    QString error;
    QSslConfiguration tls;
    if (!ServerConfigurationFile::read(configuration, &error)
        || (configuration.sslEnabled()
            && !SslServer::loadConfiguration(configuration, &tls, &error))
        || !settings->create(configuration.engineSettingsTemplate, &error)) {
        printCause(error);
        return kStartFailed;
    }
    QString packProblem;
    const bool mcuSupported = isMcuSupported(configuration.packsPath(), configuration.mcuName(),
                                             settings->path(), &packProblem);
    const bool twoCores = mcuSupported
            && getMcuCoreCount(configuration.packsPath(), configuration.mcuName(),
                               settings->path());

    // Every session works on the one engine of the run: created at first use (on the worker
    // thread) with the probe the configuration names selected, released once at shut-down.
    // `probeLine` says which probe that is; main reads it only after a blocking call that made
    // the engine.
    const bool probeConfigured
            = !configuration.probeAddress.isEmpty() || !configuration.probeSerial.isEmpty();
    QString probeLine = QStringLiteral("Probe: none configured (Probe/Address or Probe/Serial); "
                                       "a control client selects one");
    EngineHandle::setProvider(
            [&probeLine](const QString &settingsPath, const QString &packsPath) {
                HalvaneInterface *engine = InitializeHalvane(settingsPath, packsPath);
                QString cause;
                QString chosen;
                if (!engine) {
                    probeLine = QStringLiteral("Probe: none, the engine did not start");
                } else if (!ConfiguredProbe::select(engine, ServerConfiguration::instance(), &cause,
                                                    &chosen)) {
                    printCause(cause);
                    probeLine = QStringLiteral("Probe: none found (%1)").arg(cause);
                } else if (!chosen.isEmpty()) {
                    probeLine = QStringLiteral("Probe: ") + chosen;
                }
                return engine;
            },
            [] { DeInitializeHalvane(); });
    AdapterFactoryGdb::setCreator(&AdapterBrisktapGdb::createSession);
    // A configured probe that was not there at start (or has gone since) is looked for again by
    // each gdb client that finds none selected.
    AdapterBrisktapGdb::setProbeLookup([](HalvaneInterface *engine) {
        QString cause;
        QString chosen;
        if (!ConfiguredProbe::select(engine, ServerConfiguration::instance(), &cause, &chosen))
            printCause(cause);
        else if (!chosen.isEmpty())
            printLine(QStringLiteral("Probe: ") + chosen);
    });

    TerminationSignals terminationSignals;
    const QStringList stops = configuration.stopList();
    const bool stopOnGdb = stops.contains(QStringLiteral("gdb"));
    std::vector<Port> ports;
    const auto open = [&](ProcessingServer *processor, uint16_t port, bool exitOnSessionEnd,
                          bool ssl, const QString &label) {
        Port entry;
        entry.processor.reset(processor);
        entry.handler = std::make_unique<ServerHandler>(port, exitOnSessionEnd, ssl, processor);
        entry.label = label;
        ports.push_back(std::move(entry));
    };
    auto *control = new ProcessingProgUtility(settings->path());
    QObject::connect(control, &ProcessingProgUtility::signalServerExit, application.get(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    open(control, configuration.controlPort(), stops.contains(QStringLiteral("control")),
         configuration.sslEnabled(), QStringLiteral("Control port:"));
    open(new ProcessingGdb(settings->path(), 0), configuration.gdbPort(), stopOnGdb, false,
         QStringLiteral("Debug port:"));
    if (twoCores)
        open(new ProcessingGdb(settings->path(), 1), configuration.gdbPortCore2(), stopOnGdb, false,
             QStringLiteral("Debug second port:"));

    bool allListening = true;
    for (const Port &port : ports) {
        if (!port.handler->isListening()) {
            allListening = false;
            printCause(port.label + QLatin1Char(' ') + port.handler->errorString());
        }
    }

    // A part the packs do not describe can make no session: refused now, with the reason, rather
    // than answered to every gdb request later.
    if (allListening && !mcuSupported) {
        printCause(packProblem);
        allListening = false;
    }

    int exitCode = kStartFailed;
    if (allListening) {
        if (!ServerHandler::isLoopbackOnly(configuration.listenAddress)) {
            for (const Port &port : ports)
                printCause(ServerHandler::exposureWarning(port.label, port.handler->serverPort()));
        }
        // A configured probe is looked for now, so that the start-up can name it.
        if (probeConfigured)
            QMetaObject::invokeMethod(
                    ProcessingThread::instance()->worker(),
                    [&] { EngineHandle::acquire(settings->path(), configuration.packsPath()); },
                    Qt::BlockingQueuedConnection);
        printLine(QStringLiteral("Qforge servers: Initialization finished."));
        for (const Port &port : ports)
            printLine(port.label + QString::number(port.handler->serverPort()));
        printLine(QStringLiteral("MCU: ") + configuration.mcuName());
        printLine(probeLine);
        exitCode = QCoreApplication::exec();
    }

    // Shut-down: stop listening, let the control request under way complete and its reply leave,
    // end every session (its executor goes on the worker thread), release the engine there, stop
    // the worker thread, delete the run's settings file, destroy the application.
    for (const Port &port : ports)
        port.handler->slotStopServer();
    // A control client whose request is under way (a programming, say) gets its reply before
    // the connection closes.
    control->finishForShutdown();
    for (auto it = ports.rbegin(); it != ports.rend(); ++it)
        it->processor.reset();
    QMetaObject::invokeMethod(
            ProcessingThread::instance()->worker(), [] { EngineHandle::release(); },
            Qt::BlockingQueuedConnection);
    ProcessingThread::release();
    for (auto it = ports.rbegin(); it != ports.rend(); ++it)
        it->handler.reset();
    options.reset();
    settings.reset();
    application.reset();
    return exitCode;
}

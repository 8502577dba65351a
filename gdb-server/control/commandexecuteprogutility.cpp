/*
 * Takes a client's request as JSON, runs the named command on the adapter and emits the answer in
 * a common envelope. slotInitialize builds the adapter once an engine is available; until then
 * requests get a fixed reply. Each path through slotExecuteCommand ends its request with one
 * signalCommandDone, after the response if there is one. A wish to exit, raised by the adapter
 * during a command, is only noted and is passed on after the reply.
 */
#include "control/commandexecuteprogutility.h"

#include "adapters/adapterbrisktapprogutiltiy.h"
#include "adapters/enginehandle.h"
#include "server/serverconfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// "Operation failed.", with a text of its own.
constexpr int kStoppingStatus = 1;

// The longest command name a reply echoes whole, far above the longest the server knows: a
// client's name of any length (a body may hold up to its limit) is otherwise sent back whole.
constexpr int kMaxEchoedCommand = 64;

} // namespace

// Names are matched exactly, including case. A new command needs an entry here and a case in
// execute(); without the entry it is answered as not implemented.
CommandExecuteProgUtility::CommandExecuteProgUtility(const QString &settingsPath, QObject *parent)
    : QObject(parent)
    , m_commands{{QStringLiteral("scan"), Scan},
                 {QStringLiteral("selectDevice"), SelectDevice},
                 {QStringLiteral("authenticate"), Authenticate},
                 {QStringLiteral("setMcu"), SetMcu},
                 {QStringLiteral("getAllOptions"), GetAllOptions},
                 {QStringLiteral("getOptionValue"), GetOptionValue},
                 {QStringLiteral("setOptionValue"), SetOptionValue},
                 {QStringLiteral("programming"), Programming},
                 {QStringLiteral("erase"), Erase},
                 {QStringLiteral("serverExit"), ServerExit},
                 {QStringLiteral("getServerVersion"), GetServerVersion},
                 {QStringLiteral("setSecurity"), SetSecurity},
                 {QStringLiteral("ping"), Ping},
                 {QStringLiteral("read"), Read},
                 {QStringLiteral("detect"), Detect},
                 {QStringLiteral("blank"), Blank},
                 {QStringLiteral("getConfiguration"), GetConfiguration},
                 {QStringLiteral("resetDevice"), ResetDevice}}
    , m_settingsPath(settingsPath)
{ }

CommandExecuteProgUtility::~CommandExecuteProgUtility()
{
    delete m_adapter;
}

void CommandExecuteProgUtility::setAdapter(AdapterInterfaceProgUtility *adapter)
{
    // The current adapter is deleted first, so pass a new one or null. After null, commands are
    // answered with kNotImplemented.
    delete m_adapter;
    m_adapter = adapter;
    if (!adapter)
        return;
    // Without a parent, this class is the sole owner and its own deletes cannot collide with a
    // parent's.
    adapter->setParent(nullptr);
    // Progress messages leave as replies of their own.
    connect(adapter, &AdapterInterfaceProgUtility::signalOperationProgress, this,
            &CommandExecuteProgUtility::signalSendResponse);
    // Only a flag is set, because the signal may come in the middle of a command whose reply has
    // not gone out yet.
    connect(adapter, &AdapterInterfaceProgUtility::signalExitRequested, this,
            [this] { m_exitRequested = true; });
}

void CommandExecuteProgUtility::slotInitialize()
{
    // A repeated call keeps the adapter in place, along with what it holds.
    if (m_adapter)
        return;
    const ServerConfiguration &configuration = ServerConfiguration::instance();
    // If no engine is to be had, m_adapter stays null and a later call of this slot tries again.
    HalvaneInterface *engine = EngineHandle::acquire(m_settingsPath, configuration.packsPath());
    if (engine)
        setAdapter(new AdapterBrisktapProgUtiltiy(engine, configuration.mcuName()));
}

void CommandExecuteProgUtility::slotExecuteCommand(const QByteArray &body)
{
    // Tested first: with no client to read the answer, the command is not run at all, but its end
    // is still signalled.
    if (m_clientGone.load()) {
        emit signalCommandDone();
        return;
    }
    // Comes before the adapter test, so a stopping server gives its own reason even if no engine
    // was ever acquired.
    if (m_serverStopping.load()) {
        emit signalSendResponse(stoppingReply(body));
        emit signalCommandDone();
        return;
    }
    if (!m_adapter) {
        // This reply goes out as it stands, without the envelope of makeResponse.
        emit signalSendResponse(QByteArray(kNotImplemented));
        emit signalCommandDone();
        return;
    }
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QJsonValue commandValue = request.value(QStringLiteral("command"));
    // A command that is not a string becomes an empty name, which is not in the map.
    const QString command = commandValue.isString() ? commandValue.toString() : QString();
    // Missing parameters, or ones that are not an object, become an empty object, so the adapter
    // is handed a JSON object in either case.
    const QByteArray parameters
            = QJsonDocument(request.value(QStringLiteral("parameters")).toObject()).toJson();

    // Stays the answer when the name is unknown.
    QByteArray answer(kNotImplemented);
    const auto found = m_commands.constFind(command);
    if (found != m_commands.cend())
        answer = execute(found.value(), parameters);
    emit signalSendResponse(makeResponse(command, answer));
    emit signalCommandDone();
    // The exit follows the reply, so the client gets its answer to "serverExit" before the server
    // is told to stop. The flag is cleared first, so one request gives one signal.
    if (m_exitRequested) {
        m_exitRequested = false;
        emit signalServerExit();
    }
}

QByteArray CommandExecuteProgUtility::execute(CommandsProgUtility command,
                                              const QByteArray &parameters)
{
    // The caller has already ruled out a null adapter; any new caller must do the same.
    AdapterInterfaceProgUtility &adapter = *m_adapter;
    // There is no default label, so a compiler can warn about an enum value without a case; the
    // return after the switch covers the rest.
    switch (command) {
    case Scan:
        return adapter.scan(parameters);
    case SelectDevice:
        return adapter.selectDevice(parameters);
    case Authenticate:
        return adapter.authenticate(parameters);
    case SetMcu:
        return adapter.setMcu(parameters);
    case GetAllOptions:
        return adapter.getAllOptions();
    case GetOptionValue:
        return adapter.getOptionValue(parameters);
    case SetOptionValue:
        return adapter.setOptionValue(parameters);
    case Programming:
        return adapter.programming(parameters);
    case Erase:
        return adapter.erase(parameters);
    case ServerExit:
        return adapter.serverExit();
    case GetServerVersion:
        // Answered from a constant, without asking the adapter.
        return QByteArray(kServerVersion);
    case SetSecurity:
        return adapter.setSecurity(parameters);
    case Ping:
        return adapter.ping(parameters);
    case Read:
        return adapter.read(parameters);
    case Detect:
        return adapter.detect(parameters);
    case Blank:
        return adapter.blank(parameters);
    case GetConfiguration:
        return adapter.getConfiguration();
    case ResetDevice:
        return adapter.resetDevice();
    }
    return QByteArray(kNotImplemented);
}

QByteArray CommandExecuteProgUtility::stoppingReply(const QByteArray &body)
{
    // Only the name is read, for the echo; the command is not looked up or run.
    const QJsonValue command
            = QJsonDocument::fromJson(body).object().value(QStringLiteral("command"));
    const QJsonObject refusal{{QStringLiteral("status"), kStoppingStatus},
                              {QStringLiteral("statusMsg"), QLatin1String(kStoppingText)}};
    return makeResponse(command.toString(), QJsonDocument(refusal).toJson(QJsonDocument::Compact));
}

QByteArray CommandExecuteProgUtility::makeResponse(const QString &command, const QByteArray &answer)
{
    // A name of 64 characters comes back whole; one of 65 comes back as its first 64 and "...", 67
    // in all.
    const QString echoed = command.size() <= kMaxEchoedCommand
            ? command
            : command.left(kMaxEchoedCommand) + QStringLiteral("...");
    QJsonObject reply{{QStringLiteral("type"), QStringLiteral("cmdResponse")},
                      {QStringLiteral("command"), echoed}};
    // An object or array is nested as JSON rather than as quoted text. Anything else, such as a
    // plain sentence or an empty answer, does not parse as a document and is sent as a string.
    const QJsonDocument parsed = QJsonDocument::fromJson(answer);
    if (parsed.isObject())
        reply.insert(QStringLiteral("response"), parsed.object());
    else if (parsed.isArray())
        reply.insert(QStringLiteral("response"), parsed.array());
    else
        reply.insert(QStringLiteral("response"), QString::fromUtf8(answer));
    return QJsonDocument(reply).toJson(QJsonDocument::Indented);
}

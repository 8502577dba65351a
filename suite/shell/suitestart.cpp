/*
 * Settles on the console what can be known before a window exists. The command line is parsed with
 * a short-lived core application object, the display is judged from arguments and environment
 * alone, and a guard then holds Qt's messages while the real application object is created. The
 * two checks report to the caller by returning false, whereas the message handler ends the process
 * itself on a fatal message. Qt's own options are still on the command line at this stage, so they
 * are removed for parsing but looked up for the display check.
 */
#include "suitestart.h"

#include "suiteversion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kProgram[] = "brisktap-suite";

// Qt's own options of a windowed application, which the application object takes off the
// command line ("-platform offscreen", "--style=Fusion", "-reverse").
const char *const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme",
                                       "plugin", "qmljsdebugger", "qwindowgeometry",
                                       "qwindowicon", "qwindowtitle", "style", "stylesheet",
                                       "session", "display", "geometry", "title", "name"};
const char *const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// `arguments` without Qt's own options and their values.
QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept.append(argument);
            continue;
        }
        // One or two dashes count alike. "--style=Fusion" gives the name "style" and carries its
        // value, so one argument goes; "-platform offscreen" has no "=", so the next argument goes
        // too. Flags must match the whole word, and "-w 3" matches neither table and stays.
        const QString word = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const QString name = word.section(QLatin1Char('='), 0, 0);
        bool qtOption = false;
        for (const char *flag : kQtFlagOptions)
            qtOption = qtOption || word == QLatin1String(flag);
        for (const char *valueOption : kQtValueOptions) {
            if (name != QLatin1String(valueOption))
                continue;
            qtOption = true;
            if (!word.contains(QLatin1Char('=')))
                ++i; // the value follows
        }
        if (!qtOption)
            kept.append(argument);
    }
    return kept;
}

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The value of the Qt option "-name VALUE" or "-name=VALUE" on the command line, if any.
QString qtOption(int argc, char **argv, const char *name)
{
    // Double dashes are cut to one, so both spellings compare with the same text: "--platform=xcb"
    // becomes "-platform=xcb" and its value starts at index 10. The first match wins; a name at
    // the very end without a value gives an empty string.
    const QByteArray plain = QByteArray("-") + name;
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        if (argument.startsWith("--"))
            argument.remove(0, 1);
        if (argument == plain && i + 1 < argc)
            return QString::fromLocal8Bit(argv[i + 1]);
        if (argument.startsWith(plain + '='))
            return QString::fromLocal8Bit(argument.mid(plain.size() + 1));
    }
    return QString();
}

// The handler is a plain function with no object of its own, so its state lives in globals and one
// guard may exist at a time.
QtMessageHandler g_previousHandler = nullptr;

struct HeldMessage
{
    QtMsgType type;
    // Copied, because the context's pointer need not outlive the handler call.
    QByteArray category;
    QString text;
};
QList<HeldMessage> *g_heldMessages = nullptr;

void holdOrFail(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "%s: cannot open the display %s\n", kProgram,
                     display.isEmpty() ? (wayland.isEmpty() ? "(none set)" : wayland.constData())
                                       : display.constData());
        // _Exit runs no destructors and need not flush streams, so the line is flushed by hand.
        // Returning from a fatal message instead would let Qt abort the process.
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_heldMessages->append({type, QByteArray(context.category ? context.category : ""), text});
}

} // namespace

namespace SuiteStart {

bool checkCommandLine(int argc, char **argv, int &exitCode)
{
    // QCoreApplication takes the count by reference and may change it; the copy spares the
    // caller's. The object ends with this function, which leaves room for the real application
    // object, as Qt allows one at a time.
    int count = argc;
    QCoreApplication application(count, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
    QCoreApplication::setApplicationVersion(SuiteVersion::applicationVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("The BRISKTAP suite: programs and debugs targets through the probe. A "
                           "second start hands its command line to the running suite."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("w"),
                                        QStringLiteral("Show widget: the page shown first."),
                                        QStringLiteral("widget ID")));

    // "-w" as the last argument counts as absent, as the running suite reads it.
    QStringList arguments = withoutQtOptions(QCoreApplication::arguments());
    if (arguments.size() > 1
        && (arguments.last() == QLatin1String("-w") || arguments.last() == QLatin1String("--w")))
        arguments.removeLast();
    // parse() only reports, where process() would print and exit by itself. Errors are looked at
    // before help, so "--help --bogus" ends with status 2.
    if (!parser.parse(arguments)) {
        print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(kProgram), parser.errorText()));
        print(stderr, parser.helpText());
        exitCode = 2;
        return false;
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        exitCode = 0;
        return false;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram),
                                                    SuiteVersion::applicationVersion()));
        exitCode = 0;
        return false;
    }
    return true;
}

bool displayConfigured(int argc, char **argv)
{
    // The option outranks the environment variable. With "-platform offscreen" the answer is true
    // even when no display is set, while "xcb" or a list such as "wayland;xcb" still has to pass
    // the display test below.
    QString platform = qtOption(argc, argv, "platform");
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Platforms that need no display of a windowing system (offscreen, minimal, VNC, ...).
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb"))
        && !platform.startsWith(QLatin1String("wayland")))
        return true;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qtOption(argc, argv, "display").isEmpty())
        return true;
    std::fprintf(stderr, "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n", kProgram);
    std::fflush(stderr);
    return false;
}

DisplayFailureGuard::DisplayFailureGuard()
{
    // The list must exist before the handler is installed, which may append to it at once.
    g_heldMessages = new QList<HeldMessage>;
    g_previousHandler = qInstallMessageHandler(holdOrFail);
}

DisplayFailureGuard::~DisplayFailureGuard()
{
    // The former handler returns first, so that messages logged during the replay do not land in
    // the list being walked.
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage &message : std::as_const(*g_heldMessages)) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (g_previousHandler)
            g_previousHandler(message.type, context, message.text);
        else
            qt_message_output(message.type, context, message.text);
    }
    delete g_heldMessages;
    g_heldMessages = nullptr;
}

} // namespace SuiteStart

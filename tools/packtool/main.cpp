// brisktap-packtool: enciphers a JSON file into an MCU pack, or stores the pack pass phrase sealed
// in the engine's settings.
//
//   BRISKTAP_PACK_PASSPHRASE=<16 characters> brisktap-packtool <input.json> <output pack>
//   brisktap-packtool --store-pass-phrase [--settings <file>]
//
// The pass phrase is read from the environment, or for storing from standard input (without echo
// on a terminal), never from the command line, so that it never shows in a process list.
// Exit status: 0 written; 1 the input cannot be read, is larger than a pack can hold or is no MCU
// object, or the output or the settings cannot be written (an output file is then left as it
// was); 2 usage (arguments, options or the pass phrase).

#include "packcipher.h"
#include "packwriter.h"
#include "settingsfileproblem.h"
#include "wholefile.h"

#include "toolcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kFailed = 1;
using ToolCommandLine::kUsage;
using ToolCommandLine::print;

// One line of standard input without its line end, or nothing when the line is longer than a
// pass phrase can be (then `tooLong` is set and the rest is not read). On a terminal the line is
// asked for on standard error and typed without echo.
QByteArray readPassPhraseLine(bool *tooLong)
{
    // A pass phrase and a carriage return before the line end.
    constexpr int kMaxLine = PackCipher::kPassPhraseLength + 1;
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved = {};
    const bool echoOff = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal)
        print(stderr, QStringLiteral("Pack pass phrase: "));
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    *tooLong = false;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        if (line.size() == kMaxLine) {
            *tooLong = true;
            break;
        }
        line.append(char(c));
    }
    if (echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        print(stderr, QStringLiteral("\n"));
    }
    if (*tooLong) {
        line.fill('\0');
        return {};
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Stores the pass phrase read from standard input, sealed, in the engine's settings (`settingsFile`,
// or the engine's own settings when empty), and leaves that file readable by its owner alone.
int storePassPhrase(const QString &settingsFile)
{
    bool tooLong = false;
    QByteArray passPhrase = readPassPhraseLine(&tooLong);
    if (tooLong) {
        std::fprintf(stderr,
                     "the pass phrase line is longer than a pass phrase can be (%d characters); "
                     "nothing is stored\n",
                     PackCipher::kPassPhraseLength);
        return kUsage;
    }
    // Not a settings reader on the path: it would block on a FIFO there.
    const QString fileName = engineSettingsPath(settingsFile);
    const bool valid = PackCipher::isValidPassPhrase(passPhrase);
    const QString refusedLink = valid ? WholeFile::linkRefusal(fileName) : QString();
    const bool stored = valid && refusedLink.isEmpty()
            && PackCipher::storePassPhrase(settingsFile, passPhrase);
    passPhrase.fill('\0');
    if (!valid) {
        std::fprintf(stderr, "the pass phrase must hold 16 printable ASCII characters\n");
        return kUsage;
    }
    if (!refusedLink.isEmpty()) {
        print(stderr, QStringLiteral("cannot store the pass phrase in %1: %2; the file is left as "
                                     "it was\n")
                              .arg(fileName, refusedLink));
        return kFailed;
    }
    if (!stored) {
        print(stderr, QStringLiteral("cannot store the pass phrase in %1\n").arg(fileName));
        return kFailed;
    }
    print(stdout, QStringLiteral("The pack pass phrase is stored sealed in %1.\n").arg(fileName));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisktap-packtool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRISKTAP_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Enciphers a JSON file that describes an MCU into an MCU pack. The pass "
                           "phrase, 16 printable ASCII characters, is read from the environment "
                           "variable BRISKTAP_PACK_PASSPHRASE only.\n"
                           "With --store-pass-phrase it reads the pass phrase from standard input "
                           "instead (typed without echo on a terminal) and stores it sealed in the "
                           "engine's settings, which it leaves readable by their owner alone."));
    parser.addPositionalArgument(QStringLiteral("input.json"),
                                 QStringLiteral("The MCU's information: a JSON object."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The pack to write."));
    const QCommandLineOption store(
            QStringLiteral("store-pass-phrase"),
            QStringLiteral("Store the pass phrase read from standard input, sealed, in the "
                           "engine's settings; no pack is written."));
    const QCommandLineOption settings(
            QStringLiteral("settings"),
            QStringLiteral("With --store-pass-phrase: the settings file to store it in (the one "
                           "the engine is started with), instead of the engine's own settings."),
            QStringLiteral("file"));
    parser.addOption(store);
    parser.addOption(settings);

    const int handled = ToolCommandLine::parse(parser);
    if (handled >= 0)
        return handled;
    const QStringList arguments = parser.positionalArguments();
    if (parser.isSet(store)) {
        if (!arguments.isEmpty())
            return ToolCommandLine::usageError(
                    parser, QStringLiteral("--store-pass-phrase takes no input or output file"));
        return storePassPhrase(parser.value(settings));
    }
    if (parser.isSet(settings))
        return ToolCommandLine::usageError(
                parser, QStringLiteral("--settings goes with --store-pass-phrase"));
    if (arguments.size() != 2)
        return ToolCommandLine::usageError(
                parser, QStringLiteral("expects an input file and an output file"));
    const QString inputPath = arguments.at(0);
    const QString outputPath = arguments.at(1);

    const QByteArray passPhrase = qgetenv("BRISKTAP_PACK_PASSPHRASE");
    if (!PackCipher::isValidPassPhrase(passPhrase)) {
        std::fprintf(stderr, "BRISKTAP_PACK_PASSPHRASE must hold 16 printable ASCII characters\n");
        return kUsage;
    }
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly)) {
        print(stderr, QStringLiteral("cannot read %1: %2\n").arg(inputPath, input.errorString()));
        return kFailed;
    }
    // Read up to one byte past the limit: a device or a pipe has no size to ask beforehand.
    const QByteArray json = input.read(PackCipher::kMaxInformationBytes + 1);
    if (input.error() != QFileDevice::NoError) {
        print(stderr, QStringLiteral("cannot read %1: %2\n").arg(inputPath, input.errorString()));
        return kFailed;
    }
    if (json.size() > PackCipher::kMaxInformationBytes) {
        print(stderr, QStringLiteral("%1 is larger than a pack can hold (at most %2 bytes of "
                                     "JSON); nothing is written\n")
                              .arg(inputPath)
                              .arg(PackCipher::kMaxInformationBytes));
        return kFailed;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        print(stderr, QStringLiteral("%1 is not JSON: %2\n").arg(inputPath, error.errorString()));
        return kFailed;
    }
    // The engine reads a pack as one MCU's information: an object of its keys.
    if (!document.isObject()) {
        print(stderr, QStringLiteral("%1 is not an MCU object: it holds a JSON array, not an "
                                     "object\n")
                              .arg(inputPath));
        return kFailed;
    }
    const QByteArray pack = PackWriter::encrypt(json, passPhrase);
    if (pack.isEmpty()) {
        print(stderr, QStringLiteral("cannot encipher %1\n").arg(inputPath));
        return kFailed;
    }
    // The engine refuses packs that group or others may write: the pack is its owner's alone
    // to change, whatever the umask or the mode of a pack it replaces.
    QString reason;
    if (!WholeFile::write(outputPath, pack, &reason, PackWriter::kPackPermissions)) {
        print(stderr, QStringLiteral("cannot write %1: %2; the file is left as it was\n")
                              .arg(outputPath, reason));
        return kFailed;
    }
    return 0;
}

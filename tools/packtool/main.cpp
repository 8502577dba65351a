// brisktap-packtool: enciphers a JSON file into an MCU pack.
//
//   BRISKTAP_PACK_PASSPHRASE=<16 characters> brisktap-packtool <input.json> <output pack>
//
// The pass phrase is read from the environment only, so that it never shows in a process list.
// Exit status: 0 written; 1 the input cannot be read or is no MCU object, or the output cannot be
// written; 2 usage (arguments, options or the pass phrase).

#include "packcipher.h"
#include "packwriter.h"

#include "toolcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

namespace {

constexpr int kFailed = 1;
using ToolCommandLine::kUsage;
using ToolCommandLine::print;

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
                           "variable BRISKTAP_PACK_PASSPHRASE only."));
    parser.addPositionalArgument(QStringLiteral("input.json"),
                                 QStringLiteral("The MCU's information: a JSON object."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The pack to write."));

    const int handled = ToolCommandLine::parse(parser);
    if (handled >= 0)
        return handled;
    const QStringList arguments = parser.positionalArguments();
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
    const QByteArray json = input.readAll();
    if (input.error() != QFileDevice::NoError) {
        print(stderr, QStringLiteral("cannot read %1: %2\n").arg(inputPath, input.errorString()));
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
    QSaveFile output(outputPath);
    if (pack.isEmpty() || !output.open(QIODevice::WriteOnly) || output.write(pack) != pack.size()
        || !output.commit()) {
        print(stderr, QStringLiteral("cannot write %1: %2\n").arg(outputPath, output.errorString()));
        return kFailed;
    }
    return 0;
}

// brisktap-simfixtures: writes the fixtures of simulated parts from templates.
//
//   brisktap-simfixtures <output dir> <template.json>...
//
// The pass phrase is the one the engine finds: the environment variable BRISKTAP_PACK_PASSPHRASE,
// else the one stored with `brisktap-packtool --store-pass-phrase`; never the command line, so
// that it never shows in a process list.
// Exit status: 0 written; 1 no pass phrase, or a template could not be written; 2 usage.

#include "packcipher.h"
#include "simfixturewriter.h"

#include "toolcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

using ToolCommandLine::print;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisktap-simfixtures"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRISKTAP_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Writes the engine's packs and the simulated probe's part "
                           "configurations of simulated parts from one template per part, and "
                           "prints the name of every MCU written. The packs are enciphered under "
                           "the pass phrase the engine finds (16 printable ASCII characters): the "
                           "environment variable BRISKTAP_PACK_PASSPHRASE, else the one stored "
                           "with brisktap-packtool --store-pass-phrase."));
    parser.addPositionalArgument(QStringLiteral("output-dir"),
                                 QStringLiteral("The folder the fixtures are written into."));
    parser.addPositionalArgument(QStringLiteral("template.json"),
                                 QStringLiteral("A part's template; one or more."),
                                 QStringLiteral("template.json..."));

    const int handled = ToolCommandLine::parse(parser);
    if (handled >= 0)
        return handled;
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() < 2)
        return ToolCommandLine::usageError(
                parser, QStringLiteral("expects an output folder and at least one template"));

    const QByteArray passPhrase = PackCipher::configuredPassPhrase(QString());
    if (!PackCipher::isValidPassPhrase(passPhrase)) {
        print(stderr,
              QStringLiteral("the pack pass phrase is missing, or is not 16 printable ASCII "
                             "characters (%1)\n")
                      .arg(PackCipher::missingPassPhraseAdvice()));
        return 1;
    }
    for (const QString &templatePath : arguments.mid(1)) {
        QList<SimFixtureWriter::Written> written;
        QString error;
        if (!SimFixtureWriter::writeTemplate(templatePath, arguments.at(0), passPhrase, &written,
                                             &error)) {
            print(stderr, QStringLiteral("%1: %2\n").arg(templatePath, error));
            return 1;
        }
        for (const SimFixtureWriter::Written &pack : std::as_const(written))
            std::printf("%s\n", qPrintable(pack.mcuName));
    }
    return 0;
}

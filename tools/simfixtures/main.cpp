// brisktap-simfixtures: writes the fixtures of simulated parts from templates.
//
//   BRISKTAP_PACK_PASSPHRASE=<16 characters> brisktap-simfixtures <output dir> <template.json>...
//
// The pass phrase is read from the environment only, so that it never shows in a process list.
// Exit status: 0 written; 1 a template could not be written; 2 usage.

#include "simfixturewriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int kUsage = 2;

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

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
                           "the pass phrase in the environment variable BRISKTAP_PACK_PASSPHRASE "
                           "(16 printable ASCII characters)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("output-dir"),
                                 QStringLiteral("The folder the fixtures are written into."));
    parser.addPositionalArgument(QStringLiteral("template.json"),
                                 QStringLiteral("A part's template; one or more."),
                                 QStringLiteral("template.json..."));

    const auto usageError = [&parser](const QString &error) {
        print(stderr, QStringLiteral("brisktap-simfixtures: %1\n").arg(error));
        print(stderr, parser.helpText());
        return kUsage;
    };
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout,
              QStringLiteral("brisktap-simfixtures %1\n").arg(QStringLiteral(BRISKTAP_VERSION)));
        return 0;
    }
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() < 2)
        return usageError(QStringLiteral("expects an output folder and at least one template"));

    const QByteArray passPhrase = qgetenv("BRISKTAP_PACK_PASSPHRASE");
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

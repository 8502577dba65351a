// brisktap-simfixtures: writes the fixtures of simulated parts from templates.
//
//   BRISKTAP_PACK_PASSPHRASE=<16 characters> brisktap-simfixtures <output dir> <template.json>...
//
// The pass phrase is read from the environment only, so that it never shows in a process list.

#include "simfixturewriter.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: BRISKTAP_PACK_PASSPHRASE=... %s <output dir> <template.json>...\n",
                     argv[0]);
        return 2;
    }
    const QByteArray passPhrase = qgetenv("BRISKTAP_PACK_PASSPHRASE");
    for (int i = 2; i < argc; ++i) {
        QList<SimFixtureWriter::Written> written;
        QString error;
        if (!SimFixtureWriter::writeTemplate(QString::fromLocal8Bit(argv[i]),
                                             QString::fromLocal8Bit(argv[1]), passPhrase, &written,
                                             &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(error));
            return 1;
        }
        for (const SimFixtureWriter::Written &pack : std::as_const(written))
            std::printf("%s\n", qPrintable(pack.mcuName));
    }
    return 0;
}

// brisktap-packtool: enciphers a JSON file into an MCU pack.
//
//   BRISKTAP_PACK_PASSPHRASE=<16 characters> brisktap-packtool <input.json> <output pack>
//
// The pass phrase is read from the environment only, so that it never shows in a process list.

#include "packcipher.h"
#include "packwriter.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: BRISKTAP_PACK_PASSPHRASE=... %s <input.json> <output>\n",
                     argv[0]);
        return 2;
    }
    const QByteArray passPhrase = qgetenv("BRISKTAP_PACK_PASSPHRASE");
    if (!PackCipher::isValidPassPhrase(passPhrase)) {
        std::fprintf(stderr, "BRISKTAP_PACK_PASSPHRASE must hold 16 printable ASCII characters\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray json = input.readAll();
    QJsonParseError error;
    QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        std::fprintf(stderr, "%s is not JSON: %s\n", argv[1], qPrintable(error.errorString()));
        return 1;
    }
    const QByteArray pack = PackWriter::encrypt(json, passPhrase);
    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    if (pack.isEmpty() || !output.open(QIODevice::WriteOnly) || output.write(pack) != pack.size()
        || !output.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

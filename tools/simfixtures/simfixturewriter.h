#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// Writes the fixtures of simulated parts from templates (see README.md): for every pack a
// template lists, the enciphered MCU pack, its command-set file, its debug-executive image, a
// firmware image in Intel HEX and the simulated part's own configuration. The engine reads the
// first four, the simulated probe the last; both come from the one template, so they agree by
// construction while the engine and the simulator share no code.
class SimFixtureWriter
{
public:
    // What was written for one pack (paths inside the output directory).
    struct Written
    {
        QString mcuName;
        QString packPath;
        QString simPartPath;
        QString firmwarePath;
    };

    // Writes every pack of the template. False with a reason on the first failure.
    static bool writeTemplate(const QString &templatePath, const QString &outputDir,
                              const QByteArray &passPhrase, QList<Written> *written,
                              QString *error);
    static bool writeTemplate(const QJsonObject &templateJson, const QString &outputDir,
                              const QByteArray &passPhrase, QList<Written> *written,
                              QString *error);

    // Intel HEX of one byte image per start byte address: 16-byte data records, extended linear
    // address records where the upper half changes, the end record.
    static QByteArray intelHex(const QList<QPair<quint32, QByteArray>> &segments);
};

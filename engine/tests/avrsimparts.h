#pragma once

// The simulated AVR parts' files (their "pack" object is the MCU information the engine reads,
// their "sim" object the simulated part) and the byte patterns the AVR tests write.

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace AvrSimParts {

inline QJsonObject partFile(const QString &file)
{
    QFile f(QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(file));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The three signature bytes the part reads out.
inline QByteArray signature(const QString &file)
{
    return QByteArray::fromHex(
            partFile(file).value("sim").toObject().value("signature").toString().toLatin1());
}

inline QByteArray pattern(int length, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char((i * 7 + seed) & 0xFF));
    return bytes;
}

} // namespace AvrSimParts

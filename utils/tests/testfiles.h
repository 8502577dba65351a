#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a fixture file whole; a test cannot go on without it.
inline QString writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

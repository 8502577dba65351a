#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A plain file in `dir` that stands for a HID device node, so that advisory locks on it are real.
inline QString fakeHidNode(const QTemporaryDir &dir, const char *name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    return path;
}

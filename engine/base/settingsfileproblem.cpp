#include "base/settingsfileproblem.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

QString settingsFileProblem(const QSettings &store)
{
    const QString path = store.fileName();
    const QFileInfo file(path);
    // QSettings takes a link to nothing for a file not made yet.
    if (file.isSymLink() && !file.exists())
        return QStringLiteral("%1 is a symbolic link to %2, which does not exist")
                .arg(path, file.symLinkTarget());
    if (file.isDir())
        return QStringLiteral("%1 is a folder, not a file").arg(path);
    switch (store.status()) {
    case QSettings::NoError:
        return QString();
    case QSettings::FormatError:
        return QStringLiteral("%1 cannot be parsed as a settings file").arg(path);
    case QSettings::AccessError:
        break;
    }
    QFile reader(path);
    if (file.exists() && !reader.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read (%2)").arg(path, reader.errorString());
    return QStringLiteral("%1 cannot be read").arg(path);
}

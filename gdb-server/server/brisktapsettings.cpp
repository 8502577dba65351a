#include "server/brisktapsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>

BrisktapSettings::BrisktapSettings(bool removeOnExit, const QString &path)
    : m_path(path.isEmpty() ? generatedPath() : path), m_removeOnExit(removeOnExit)
{
}

BrisktapSettings::~BrisktapSettings()
{
    if (m_removeOnExit && QFileInfo::exists(m_path))
        QFile::remove(m_path);
}

QString BrisktapSettings::generatedPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            + QStringLiteral("/brisktap_gdb_")
            + QTime::currentTime().toString(QStringLiteral("hh_mm_ss_zzz")) + QStringLiteral(".ini");
}

bool BrisktapSettings::create(const QString &templatePath, QString *error)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create the folder \"%1\"").arg(folder);
            return false;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QByteArray contents;
    if (!templatePath.isEmpty()) {
        QFile source(templatePath);
        if (!source.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the engine settings template \"%1\" "
                                    "(Engine/SettingsTemplate)")
                             .arg(templatePath);
            return false;
        }
        contents = source.readAll();
    }

    QFile file(m_path);
    // Created for the owner alone before a byte is written: the engine keeps the probe's link
    // passwords here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFile::ReadOwner | QFile::WriteOwner)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(contents) != contents.size()) {
        *error = QStringLiteral("cannot write the run's settings file \"%1\": %2")
                         .arg(m_path, file.errorString());
        return false;
    }
    return true;
}

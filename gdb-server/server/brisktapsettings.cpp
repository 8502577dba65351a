#include "server/brisktapsettings.h"

#include "filetrust.h"
#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>

namespace {

// Runs started in one millisecond that a run steps over before it gives up.
constexpr int kMaxNameSuffix = 999;

} // namespace

BrisktapSettings::BrisktapSettings(bool removeOnExit, const QString &path)
    : m_path(path.isEmpty() ? generatedPath() : path), m_removeOnExit(removeOnExit)
{
}

BrisktapSettings::~BrisktapSettings()
{
    if (m_removeOnExit && m_created && QFileInfo::exists(m_path))
        QFile::remove(m_path);
}

QString BrisktapSettings::generatedPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            + QStringLiteral("/brisktap_gdb_")
            + QTime::currentTime().toString(QStringLiteral("hh_mm_ss_zzz")) + QStringLiteral(".ini");
}

QString BrisktapSettings::suffixedPath(const QString &path, int n)
{
    const QString extension = QStringLiteral(".ini");
    const QString suffix = QStringLiteral("_%1").arg(n);
    if (path.endsWith(extension))
        return path.chopped(extension.size()) + suffix + extension;
    return path + suffix;
}

bool BrisktapSettings::create(const QString &templatePath, QString *error)
{
    QByteArray contents;
    if (!templatePath.isEmpty()) {
        // Judged and read from one descriptor: its TLS pins decide whom the probe's link
        // password goes to.
        const FileTrust::Problem trust = FileTrust::read(templatePath, &contents,
                                                         FileTrust::Content::Public,
                                                         FileTrust::kSettingsBytes);
        if (trust.fault == FileTrust::Fault::Missing
            || trust.fault == FileTrust::Fault::Unreadable) {
            *error = QStringLiteral("cannot read the engine settings template \"%1\" "
                                    "(Engine/SettingsTemplate)")
                             .arg(templatePath);
            return false;
        }
        if (!trust.isEmpty()) {
            *error = FileTrust::refusal(QStringLiteral("the engine settings template \"%1\" "
                                                       "(Engine/SettingsTemplate)")
                                                .arg(templatePath),
                                        trust, QStringLiteral("change the engine's settings"));
            return false;
        }
    }

    // Created for the owner alone, whole, in the folders reached from the root (made there when
    // missing), never through another user's link: the engine keeps the probe's link passwords
    // here. Never over an existing file, which belongs to another run.
    const QString chosen = m_path;
    QString candidate = chosen;
    for (int n = 1;; ++n) {
        QString reason;
        const WholeFile::Created created = WholeFile::createNew(
                candidate, contents, &reason, QFile::ReadOwner | QFile::WriteOwner,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (created == WholeFile::Created::Made)
            break;
        if (created == WholeFile::Created::Failed || n > kMaxNameSuffix) {
            *error = QStringLiteral("cannot create the run's settings file \"%1\": %2")
                             .arg(candidate, reason);
            return false;
        }
        candidate = suffixedPath(chosen, n);
    }
    m_path = candidate;
    m_created = true;
    return true;
}

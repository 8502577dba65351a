#pragma once

// The engine settings file of one server run: every engine initialisation of the run receives
// its path. The file is created by the server, readable by its user only, before the engine uses
// it, optionally as a copy of an engine settings template; it is deleted when this object goes
// (normal exit, or SIGINT/SIGTERM, which end the event loop). Two runs started in the same
// millisecond choose the same name: the file is created exclusively, and a run that finds the
// name taken adds "_1", "_2", ... before ".ini", so each run keeps and removes only its own file.

#include <QString>

class BrisktapSettings
{
public:
    // An empty `path` chooses "<application local data folder>/brisktap_gdb_<hh_mm_ss_zzz>.ini"
    // with the current local time.
    BrisktapSettings(bool removeOnExit, const QString &path);
    virtual ~BrisktapSettings();

    BrisktapSettings(const BrisktapSettings &) = delete;
    BrisktapSettings &operator=(const BrisktapSettings &) = delete;

    QString path() const { return m_path; }

    // Creates the file (mode 0600; its folder 0700 when this makes it) where no file is yet,
    // taking the next free suffixed name when the path is taken (path() then names it): empty,
    // or a copy of `templatePath` when that is not empty. The folders are walked from the root
    // and made as WholeFile::createNew() makes them: another user's link on the way is not
    // followed. False with the cause in `error`.
    bool create(const QString &templatePath, QString *error);

    static QString generatedPath();

private:
    // The chosen name with "_<n>" before its ".ini" (or at its end).
    static QString suffixedPath(const QString &path, int n);

    QString m_path;
    bool m_removeOnExit;
    // Set once this run created the file: the only file it may remove.
    bool m_created = false;
};

#pragma once

// The engine settings file of one server run: every engine initialisation of the run receives
// its path. The file is created by the server, readable by its user only, before the engine uses
// it, optionally as a copy of an engine settings template; it is deleted when this object goes
// (normal exit, or SIGINT/SIGTERM, which end the event loop).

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

    // Creates the file (mode 0600; its folder 0700 when this makes it): empty, or a copy of
    // `templatePath` when that is not empty. False with the cause in `error`.
    bool create(const QString &templatePath, QString *error);

    static QString generatedPath();

private:
    QString m_path;
    bool m_removeOnExit;
};

#pragma once

#include <QDate>
#include <QString>

// The suite's version and the texts naming who made it. The credits, the web and mail addresses
// and the rights holder come from the build configuration (CMake cache variables of the same
// names); their defaults are neutral placeholders.
namespace SuiteVersion {

inline QString applicationVersion()
{
    return QStringLiteral("1.7.5");
}

// The rights notice, its year span ending with the year of `today`.
inline QString rightsNotice(const QDate &today = QDate::currentDate())
{
    return QStringLiteral("Copyright \u00a9 2019-%1 %2. All rights reserved.")
            .arg(today.year())
            .arg(QStringLiteral(BRISKTAP_RIGHTS_HOLDER));
}

inline QString softwareTeam()
{
    return QStringLiteral(BRISKTAP_SOFTWARE_TEAM);
}

inline QString hardwareTeam()
{
    return QStringLiteral(BRISKTAP_HARDWARE_TEAM);
}

inline QString website()
{
    return QStringLiteral(BRISKTAP_WEBSITE);
}

inline QString contactAddress()
{
    return QStringLiteral(BRISKTAP_CONTACT_ADDRESS);
}

} // namespace SuiteVersion

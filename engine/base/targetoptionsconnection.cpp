/*
 * Supplies what the connection option sets of the target families share: the group name, the
 * standard clock list, and the option map and descriptions for protocol, speed and programming
 * type. The helpers only fill the base class's maps, so a subclass calls them while it is being
 * constructed.
 */
#include "base/targetoptionsconnection.h"

TargetOptionsConnection::TargetOptionsConnection(QObject *parent, const QString &settingsFile)
    : TargetOptions(parent, settingsFile)
{ }

QString TargetOptionsConnection::getOptionGroupName()
{
    return QStringLiteral("Target Connection");
}

int TargetOptionsConnection::getIntValue(Options option) const
{
    return TargetOptions::getIntValue(static_cast<int>(option));
}

void TargetOptionsConnection::addStandardSpeeds()
{
    // Each call prepends, so adding the slowest first lists 4 MHz first and makes it the default.
    addValue(m_speedOption, QStringLiteral("500 KHz"), 500000);
    addValue(m_speedOption, QStringLiteral("1 MHz"), 1000000);
    addValue(m_speedOption, QStringLiteral("2 MHz"), 2000000);
    addValue(m_speedOption, QStringLiteral("3 MHz"), 3000000);
    addValue(m_speedOption, QStringLiteral("4 MHz"), 4000000);
}

void TargetOptionsConnection::mapProgrammingOptions()
{
    m_optionMap.insert(PROTOCOL, m_protocolOption);
    m_optionMap.insert(SPEED, m_speedOption);
    m_optionMap.insert(PROGRAMMING_TYPE, m_programmingTypeOption);
}

void TargetOptionsConnection::describeProgrammingOptions()
{
    m_infoMap.insert(m_protocolOption, QStringLiteral("Choose programming protocol"));
    m_infoMap.insert(m_speedOption, QStringLiteral("Choose programming speed"));
    m_infoMap.insert(m_programmingTypeOption, QStringLiteral("Choose programming type"));
}

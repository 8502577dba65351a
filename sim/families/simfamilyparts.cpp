/*
 * Reads a part description for each family, installs the matching port model on the probe and
 * keeps a shared pointer with the part's name for describe(). The three families are independent,
 * so one probe can carry a part of each.
 */
#include "simfamilyparts.h"

#include "simavradaptercommands.h"
#include "simavrpartdescription.h"
#include "simpic32ejtagport.h"
#include "simpicicspport.h"
#include "simpicpartconfig.h"

bool SimFamilyParts::installPic(ProbeSimCore &probe, const QString &configurationFile,
                                QString *error)
{
    SimPicPartConfig config;
    // A file that fails to load returns before the probe or the members are touched, so a part
    // installed earlier stays in place with its name.
    if (!SimPicPartConfig::fromFile(configurationFile, config, error))
        return false;
    m_pic = SimPicIcspPort::install(probe, config);
    m_picName = config.name;
    return true;
}

bool SimFamilyParts::installPic32(ProbeSimCore &probe, const QString &configurationFile,
                                  QString *error)
{
    SimPic32EjtagPort::Config config;
    if (!SimPic32EjtagPort::Config::fromFile(configurationFile, config, error))
        return false;
    m_pic32 = SimPic32EjtagPort::install(probe, config);
    m_pic32Name = config.name;
    return true;
}

bool SimFamilyParts::installAvr(ProbeSimCore &probe, const QString &partFile, QString *error)
{
    SimAvrPartDescription part;
    if (!SimAvrPartDescription::fromFile(partFile, part, error))
        return false;
    m_avr = SimAvrAdapterCommands::install(probe, part);
    m_avrName = part.name;
    return true;
}

QStringList SimFamilyParts::describe() const
{
    QStringList lines;
    if (m_pic)
        lines << QStringLiteral("Target on port 3: %1").arg(m_picName);
    if (m_pic32)
        lines << QStringLiteral("Target on ports 4 and 5: %1").arg(m_pic32Name);
    // The port is asked of the installed part, since it depends on the part's front.
    if (m_avr)
        lines << QStringLiteral("Target on port %1: %2").arg(m_avr->port()).arg(m_avrName);
    return lines;
}

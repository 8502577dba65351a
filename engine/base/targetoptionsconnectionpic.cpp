/*
 * Builds the connection options of PIC and dsPIC targets: a single protocol, the standard clocks
 * and the programming types flagged in the MCU information. The stored choice is loaded once the
 * lists are filled, and saved on destruction.
 */
#include "base/targetoptionsconnectionpic.h"

#include "base/mcuinfo.h"

namespace {

const QString kSettingsGroup = QStringLiteral("TargetOptionsConnectionPic");

} // namespace

TargetOptionsConnectionPic::TargetOptionsConnectionPic(QObject *parent, const QString &settingsFile)
    : TargetOptionsConnection(parent, settingsFile)
{
    fillAvailableOptions();
    createOptionMap();
    createInfoMap();
    loadValues(kSettingsGroup);
}

TargetOptionsConnectionPic::~TargetOptionsConnectionPic()
{
    saveValues(kSettingsGroup);
}

void TargetOptionsConnectionPic::fillAvailableOptions()
{
    addValue(m_protocolOption, QStringLiteral("ICSP"), 3);
    addStandardSpeeds();
    // The last type added is the default, so Vpp first goes before Vdd first, and both before low
    // voltage. With no flag set the option has no values and its number reads as 1.
    if (McuInfo::isFlagSet(QStringLiteral("Low-Voltage Programming Type")))
        addValue(m_programmingTypeOption, QStringLiteral("Low voltage"), 0);
    if (McuInfo::isFlagSet(QStringLiteral("Vdd First Entry Programming Type")))
        addValue(m_programmingTypeOption, QStringLiteral("Vdd first entry mode"), 1);
    if (McuInfo::isFlagSet(QStringLiteral("Vpp First Entry Programming Type")))
        addValue(m_programmingTypeOption, QStringLiteral("Vpp first entry mode"), 2);
}

void TargetOptionsConnectionPic::createOptionMap()
{
    mapProgrammingOptions();
}

void TargetOptionsConnectionPic::createInfoMap()
{
    describeProgrammingOptions();
}

/*
 * Builds the connection options of ARM and RISC-V targets from the flags and lists of the loaded
 * MCU information. The constructor fills the value lists, maps option numbers to names, adds the
 * descriptions and then loads the stored choice; the destructor saves it.
 */
#include "base/targetoptionsconnectionarm.h"

#include "base/mcuinfo.h"

namespace {

const QString kSettingsGroup = QStringLiteral("TargetOptionsConnectionArm");
const QString kUnderReset = QStringLiteral("Under reset");

} // namespace

TargetOptionsConnectionArm::TargetOptionsConnectionArm(QObject *parent, const QString &settingsFile)
    : TargetOptionsConnection(parent, settingsFile)
{
    fillAvailableOptions();
    createOptionMap();
    createInfoMap();
    // Loading comes after filling because it walks the value lists and accepts only a stored text
    // found in them.
    loadValues(kSettingsGroup);
}

TargetOptionsConnectionArm::~TargetOptionsConnectionArm()
{
    saveValues(kSettingsGroup);
}

void TargetOptionsConnectionArm::fillAvailableOptions()
{
    // The last protocol added is the default: with both SWD and JTAG flagged the list reads JTAG,
    // SWD, and number 2 is taken when nothing valid is stored. With none flagged the option has no
    // values and its number reads as 1.
    if (McuInfo::isFlagSet(QStringLiteral("SWD")))
        addValue(m_protocolOption, QStringLiteral("SWD"), 1);
    if (McuInfo::isFlagSet(QStringLiteral("JTAG")))
        addValue(m_protocolOption, QStringLiteral("JTAG"), 2);
    if (McuInfo::isFlagSet(QStringLiteral("RISC_JTAG")))
        addValue(m_protocolOption, QStringLiteral("RISCV_JTAG"), 10);

    addStandardSpeeds();

    const QStringList connectionTypes = McuInfo::getValueList(QStringLiteral("Connection type"));
    if (!connectionTypes.isEmpty()) {
        // Every text beginning with "Under reset" gets number 1, whatever follows it, and the
        // others share 0. The last type of the list becomes the default.
        for (const QString &type : connectionTypes)
            addValue(m_connectionOption, type, type.startsWith(kUnderReset) ? 1 : 0);
    } else {
        addValue(m_connectionOption, QStringLiteral("Normal"), 0);
        // When flagged, this is added after "Normal" and therefore becomes the default.
        if (McuInfo::isFlagSet(kUnderReset))
            addValue(m_connectionOption, kUnderReset, 1);
    }

    // These parts are not halted on connect.
    if (!McuInfo::getValueString(QStringLiteral("Vendor")).startsWith(QLatin1String("Toshiba")))
        addValue(m_haltOnConnectOption, QStringLiteral("Disabled"), 0);
    addValue(m_haltOnConnectOption, QStringLiteral("Enabled"), 1);

    addValue(m_resetTypeOption, QStringLiteral("Hardware reset"), 0);
    addValue(m_resetTypeOption, QStringLiteral("System reset"), 1);
    addValue(m_resetTypeOption, QStringLiteral("Vector reset"), 2);
}

void TargetOptionsConnectionArm::createOptionMap()
{
    // The programming type is not mapped here, so asking for its number finds no option and gives
    // 1.
    m_optionMap.insert(PROTOCOL, m_protocolOption);
    m_optionMap.insert(SPEED, m_speedOption);
    m_optionMap.insert(CONNECTION, m_connectionOption);
    m_optionMap.insert(HALT_ON_CONNECT, m_haltOnConnectOption);
    m_optionMap.insert(RESET_TYPE, m_resetTypeOption);
}

void TargetOptionsConnectionArm::createInfoMap()
{
    m_infoMap.insert(m_protocolOption, QStringLiteral("Choose programming protocol"));
    m_infoMap.insert(m_speedOption, QStringLiteral("Choose programming speed"));
    m_infoMap.insert(m_connectionOption, QStringLiteral("Choose connection type"));
    m_infoMap.insert(m_haltOnConnectOption, QStringLiteral("Enable halt on connect"));
    m_infoMap.insert(m_resetTypeOption, QStringLiteral("Choose reset type"));
}

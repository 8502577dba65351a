/*
 * Offers the erase and verify choices that the loaded MCU supports and keeps the user's selection
 * per architecture. The constructor builds the maps and choices before it loads stored values, and
 * the destructor saves them. The MCU information must therefore be loaded before the object is
 * made.
 */
#include "base/targetoptionsoperation.h"

#include "base/mcuinfo.h"

// The group is fixed here, so the destructor saves under the same architecture even when another
// MCU has been loaded since.
TargetOptionsOperation::TargetOptionsOperation(QObject *parent, const QString &settingsFile)
    : TargetOptions(parent, settingsFile)
    , m_settingsGroup(QStringLiteral("TargetOptionsOperation")
                      + McuInfo::getValueString(QStringLiteral("Architecture")))
{
    createOptionMap();
    createInfoMap();
    fillAvailableOptions();
    loadValues(m_settingsGroup);
}

TargetOptionsOperation::~TargetOptionsOperation()
{
    saveValues(m_settingsGroup);
}

void TargetOptionsOperation::fillAvailableOptions()
{
    addValue(m_eraseTypeOption, QStringLiteral("Mass erase"), MassErase);
    if (McuInfo::isFlagSet(QStringLiteral("Sector erase")))
        addValue(m_eraseTypeOption, QStringLiteral("Sector erase"), SectorErase);
    if (McuInfo::isFlagSet(QStringLiteral("Unlock")))
        addValue(m_eraseTypeOption, QStringLiteral("Erase and unlock"), EraseAndUnlock);

    // Each choice carries a fixed value, not its place in the list: without the CRC flag,
    // "Readback" is the sole entry and still has the value 1.
    if (McuInfo::isFlagSet(QStringLiteral("CRC")))
        addValue(m_verifyTypeOption, QStringLiteral("CRC"), 0);
    addValue(m_verifyTypeOption, QStringLiteral("Readback"), 1);

    addValue(m_verifyAfterWriteOption, QStringLiteral("Disabled"), 0);
    addValue(m_verifyAfterWriteOption, QStringLiteral("Enabled"), 1);
}

void TargetOptionsOperation::createOptionMap()
{
    m_optionMap.insert(ERASE_TYPE, m_eraseTypeOption);
    m_optionMap.insert(VERIFY_TYPE, m_verifyTypeOption);
    m_optionMap.insert(VERIFY_AFTER_WRITE, m_verifyAfterWriteOption);
}

void TargetOptionsOperation::createInfoMap()
{
    m_infoMap.insert(m_eraseTypeOption, QStringLiteral("Choose erase type"));
    m_infoMap.insert(m_verifyTypeOption, QStringLiteral("Choose verify type"));
    m_infoMap.insert(m_verifyAfterWriteOption,
                     QStringLiteral("Enable verification after programming"));
}

QString TargetOptionsOperation::getOptionGroupName()
{
    return QStringLiteral("Target Operation");
}

int TargetOptionsOperation::getIntValue(Options option) const
{
    return TargetOptions::getIntValue(static_cast<int>(option));
}

/*
 * Offers one option for each named section of the memory map. Construction fills the lists, loads
 * the stored values and then switches the debug-executive sections off; destruction saves the
 * current values.
 */
#include "base/targetmemoryselection.h"

#include "base/mcuinfo.h"
#include "base/memorydescriptor.h"

namespace {

const QString kSettingsGroup = QStringLiteral("TargetMemorySelection");
const QString kEnabled = QStringLiteral("Enabled");
const QString kDisabled = QStringLiteral("Disabled");

} // namespace

TargetMemorySelection::TargetMemorySelection(QObject *parent, const QString &settingsFile)
    : TargetOptions(parent, settingsFile)
{
    fillAvailableOptions();
    loadValues(kSettingsGroup);
    // Must follow loadValues, or a stored "Enabled" would win. Where "Disabled" is not offered, as
    // on ARM, setValue ignores the call.
    setValue(MemorySection::typeName(DBG_EXEC), kDisabled);
    setValue(MemorySection::typeName(DBG_JUMP), kDisabled);
}

TargetMemorySelection::~TargetMemorySelection()
{
    saveValues(kSettingsGroup);
}

void TargetMemorySelection::fillAvailableOptions()
{
    const bool arm = McuInfo::getArchitecture() == ARM;
    const MemoryDescriptor map;
    const QMap<MemoryTypes, QString> names = map.getSectorNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (!arm && (it.key() == DBG_JUMP || it.key() == DBG_EXEC))
            addValue(it.value(), kDisabled, 0);
        // Added last and so listed first, which makes "Enabled" the value taken when nothing valid
        // is stored.
        addValue(it.value(), kEnabled, 1);
        m_optionMap.insert(it.key(), it.value());
    }
}

QString TargetMemorySelection::getOptionGroupName()
{
    return QStringLiteral("Memory Selection");
}

QStringList TargetMemorySelection::getAllAvailableOptions()
{
    return {};
}

int TargetMemorySelection::getIntValue(MemoryTypes type) const
{
    return TargetOptions::getIntValue(static_cast<int>(type));
}

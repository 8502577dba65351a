#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"
#include "base/targetoptions.h"

// Which sections of the memory map are programmed: one option per section name, numbered by its
// MemoryTypes value. Ordinary sections offer only "Enabled"; the debug-executive sections of the
// PIC families also offer "Disabled" and start every construction disabled, whatever was stored,
// until the code that needs them enables them.
class BRISKTAP_CORE_EXPORT TargetMemorySelection : public TargetOptions
{
    Q_OBJECT
public:
    explicit TargetMemorySelection(QObject *parent = nullptr,
                                   const QString &settingsFile = QString());
    ~TargetMemorySelection() override;

    void fillAvailableOptions() override;
    void createOptionMap() override { }
    void createInfoMap() override { }
    QString getOptionGroupName() override;
    // Always empty, so that generic option forms show no memory selection.
    QStringList getAllAvailableOptions() override;

    using TargetOptions::getIntValue;
    // 1 for "Enabled", 0 for "Disabled", and 1 for a type the MCU does not have.
    int getIntValue(MemoryTypes type) const;
};

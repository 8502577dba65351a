#pragma once

#include "base/brisktapcore_global.h"
#include "base/targetoptions.h"

// What the programming procedures do: erase type, verification type, verification after write.
// Each architecture keeps its own choices: the settings group is "TargetOptionsOperation"
// followed by the MCU information's "Architecture" text.
class BRISKTAP_CORE_EXPORT TargetOptionsOperation : public TargetOptions
{
    Q_OBJECT
public:
    enum Options : int {
        ERASE_TYPE = 0,
        VERIFY_TYPE = 1,
        VERIFY_AFTER_WRITE = 2,
    };
    // The values of "Erase Type".
    enum EraseType : int {
        MassErase = 0,
        EraseAndUnlock = 1,
        SectorErase = 2,
    };

    explicit TargetOptionsOperation(QObject *parent = nullptr,
                                    const QString &settingsFile = QString());
    ~TargetOptionsOperation() override;

    void fillAvailableOptions() override;
    void createOptionMap() override;
    void createInfoMap() override;
    QString getOptionGroupName() override;

    using TargetOptions::getIntValue;
    int getIntValue(Options option) const;

    const QString m_eraseTypeOption = QStringLiteral("Erase Type");
    const QString m_verifyTypeOption = QStringLiteral("Verify Type");
    const QString m_verifyAfterWriteOption = QStringLiteral("Verify after Write");
    const QString m_settingsGroup;
};

#pragma once

#include "base/brisktapcore_global.h"
#include "base/targetmemoryselection.h"
#include "base/targetoptionsconnection.h"
#include "base/targetoptionsegments.h"
#include "base/targetoptionsoperation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

// The selected MCU's name and its three option sets: the connection options of its family, the
// operation options and the memory selection. The option sets are children of the descriptor
// and save their values when they are replaced or the descriptor is destroyed.
//
// The engine shares one descriptor with the front ends through a shared pointer, so it is made
// without a QObject parent: a parent would delete it a second time.
class BRISKTAP_CORE_EXPORT TargetDescriptor : public QObject
{
    Q_OBJECT
public:
    // An empty settings file selects the default settings store of the option sets.
    explicit TargetDescriptor(QObject *parent = nullptr, const QString &settingsFile = QString());
    ~TargetDescriptor() override;

    // Rebuilds the option sets for the MCU whose information McuInfo holds now; load that
    // information first. Pointers obtained from the getters before the call no longer designate
    // live objects afterwards.
    void updateDescriptor(QString mcuName);
    // The current option sets will not save their values: they were built for an MCU whose
    // target could not be made.
    void keepStoredOptionValues();

    // Null when the MCU's architecture is not known.
    TargetOptionsConnection *getConnectionOptions() const;
    TargetOptionsOperation *getOperationOptions() const;
    TargetMemorySelection *getMemorySelection() const;
    // Why the stored values of a live option set were not taken (TargetOptions::readProblem() of
    // the first such set); empty when every live set read them from a file that can be relied on.
    QString getOptionsProblem() const;
    const QString &getMcuName() const;
    TargetOptionSegments *getOptionSegments() const;
    uint8_t getUnlockType() const;

signals:
    void signalConnectionOptionChanged();

private:
    void deleteOptionSets();

    const QString m_settingsFile;
    QString m_mcuName;
    std::unique_ptr<TargetOptionSegments> m_optionSegments;
    QPointer<TargetOptionsConnection> m_connectionOptions;
    QPointer<TargetOptionsOperation> m_operationOptions;
    QPointer<TargetMemorySelection> m_memorySelection;
    uint8_t m_unlockType = 0;
};

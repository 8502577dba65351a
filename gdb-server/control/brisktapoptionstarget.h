#pragma once

// The option groups of the MCU selected in the engine: its operation options, then its connection
// options ("Target Operation", "Target Connection"), read from the engine's target descriptor
// before every use, so they always follow the current MCU.

#include "control/brisktapoptions.h"

#include <QList>
#include <QPointer>

class HalvaneInterface;
class TargetOptions;

class BrisktapOptionsTarget : public BrisktapOptions
{
    Q_OBJECT
public:
    explicit BrisktapOptionsTarget(HalvaneInterface *engine, QObject *parent = nullptr);

    bool hasGroup(const QString &group) override;
    QString getValue(const QString &group, const QString &option) override;
    SetResult setValue(const QString &group, const QString &option, const QString &value) override;
    QStringList groupNames() override;
    QJsonArray appendGroups(QJsonArray groups) override;

private:
    void rebuildSets();
    TargetOptions *findSet(const QString &group);

    HalvaneInterface *m_engine;
    QList<QPointer<TargetOptions>> m_sets;
};

#pragma once

// The probe's power option group "Power options" with its one option "Voltage reference": a
// decimal number of volts in [0.0, 4.096] applied to output 17 of the probe's power module. Any
// other value, or an engine failure, answers "-1" with a non-zero status that says why; a refused
// value never reaches the engine. An option the group does not have makes no engine call and is
// echoed as sent, with a non-zero status.

#include "control/brisktapoptions.h"

#include <QMap>
#include <QVariantMap>

#include <functional>

class HalvaneInterface;

class BrisktapOptionsPower : public BrisktapOptions
{
    Q_OBJECT
public:
    static constexpr char kGroupName[] = "Power options";
    static constexpr char kRefused[] = "-1";

    // `linkHeld` tells whether another session holds the probe's debug link; otherwise the link
    // is opened around the engine call.
    BrisktapOptionsPower(HalvaneInterface *engine, std::function<bool()> linkHeld,
                         QObject *parent = nullptr);

    bool hasGroup(const QString &group) override;
    QString getValue(const QString &group, const QString &option) override;
    SetResult setValue(const QString &group, const QString &option, const QString &value) override;
    QStringList groupNames() override;
    QJsonArray appendGroups(QJsonArray groups) override;

private:
    HalvaneInterface *m_engine;
    std::function<bool()> m_linkHeld;
    QMap<QString, QVariantMap> m_options;
};

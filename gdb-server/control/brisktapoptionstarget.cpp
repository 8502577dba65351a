/*
 * Passes option reads and writes straight to the option sets of the engine's current target
 * descriptor and keeps no values of its own. The public methods first refill m_sets, directly or
 * through findSet, and then work on the sets found. A write is judged by reading the option back
 * from its set.
 */
#include "control/brisktapoptionstarget.h"

#include "control/brisktapoptionspower.h"
#include "halvaneinterface.h"
#include "statustable.h"
#include "targetdescriptor.h"
#include "targetoptions.h"

#include <QJsonObject>

BrisktapOptionsTarget::BrisktapOptionsTarget(HalvaneInterface *engine, QObject *parent)
    : BrisktapOptions(parent)
    , m_engine(engine)
{ }

void BrisktapOptionsTarget::rebuildSets()
{
    m_sets.clear();
    const QSharedPointer<TargetDescriptor> descriptor = m_engine->GetTargetDescriptor();
    // Without a descriptor the list stays empty: hasGroup is false, getValue answers an empty
    // string and the listings add nothing.
    if (!descriptor)
        return;
    // This order is the order of the groups in replies, and in findSet the first match wins.
    for (TargetOptions *set : {static_cast<TargetOptions *>(descriptor->getOperationOptions()),
                               static_cast<TargetOptions *>(descriptor->getConnectionOptions())}) {
        if (set)
            m_sets.append(set);
    }
}

TargetOptions *BrisktapOptionsTarget::findSet(const QString &group)
{
    rebuildSets();
    // The descriptor pointer held during the rebuild is gone by now and a QPointer owns nothing,
    // so an entry is tested for null before use.
    for (const QPointer<TargetOptions> &set : std::as_const(m_sets)) {
        if (set && set->getOptionGroupName() == group)
            return set;
    }
    return nullptr;
}

bool BrisktapOptionsTarget::hasGroup(const QString &group)
{
    return findSet(group) != nullptr;
}

QString BrisktapOptionsTarget::getValue(const QString &group, const QString &option)
{
    TargetOptions *set = findSet(group);
    return set ? set->getStringValue(option) : QString();
}

BrisktapOptions::SetResult
BrisktapOptionsTarget::setValue(const QString &group, const QString &option, const QString &value)
{
    TargetOptions *set = findSet(group);
    if (!set)
        return {QString::fromLatin1(BrisktapOptionsPower::kRefused), Status::Failed, {}};
    // The reply echoes the value as sent; whether the set kept it (only a value of the option's
    // list) is read back from the set.
    const QStringList names = set->getAllAvailableOptions();
    if (!names.contains(option))
        return {value, Status::Failed, noSuchOption(group, option, names)};
    set->setValue(option, value);
    // If the option stands at "A" and "B" is not taken, the read-back "A" differs from "B" and the
    // write fails. The comparison is exact, so a value the set stores in another spelling fails
    // too.
    if (set->getStringValue(option) == value)
        return {value, 0, {}};
    return {value, Status::Failed,
            QStringLiteral("\"%1\" is not a value of \"%2\"; it takes %3; it stays \"%4\"")
                    .arg(value, option, quotedList(set->getAllValuesForOption(option)),
                         set->getStringValue(option))};
}

QStringList BrisktapOptionsTarget::groupNames()
{
    rebuildSets();
    QStringList names;
    for (const QPointer<TargetOptions> &set : std::as_const(m_sets)) {
        if (set)
            names << set->getOptionGroupName();
    }
    return names;
}

QJsonArray BrisktapOptionsTarget::appendGroups(QJsonArray groups)
{
    rebuildSets();
    for (const QPointer<TargetOptions> &set : std::as_const(m_sets)) {
        if (!set)
            continue;
        QJsonArray options;
        const QStringList names = set->getAllAvailableOptions();
        for (const QString &name : names) {
            // The current value is not part of the listing; getValue answers it.
            options.append(
                    QJsonObject{{QStringLiteral("option"), name},
                                {QStringLiteral("info"), set->getInfo(name)},
                                {QStringLiteral("values"),
                                 QJsonArray::fromStringList(set->getAllValuesForOption(name))}});
        }
        groups.append(QJsonObject{{QStringLiteral("group"), set->getOptionGroupName()},
                                  {QStringLiteral("options"), options}});
    }
    return groups;
}

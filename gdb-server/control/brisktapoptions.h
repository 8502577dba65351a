#pragma once

// One set of option groups of the control protocol ("getAllOptions", "getOptionValue",
// "setOptionValue"). Worker thread only.

#include <QJsonArray>
#include <QObject>
#include <QString>

class BrisktapOptions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~BrisktapOptions() override = default;

    // The group name belongs to this set (compared exactly).
    virtual bool hasGroup(const QString &group) = 0;
    // The option's current value.
    virtual QString getValue(const QString &group, const QString &option) = 0;
    // The value as requested, or "-1" when the set refuses it.
    virtual QString setValue(const QString &group, const QString &option, const QString &value) = 0;
    // `groups` with this set's group objects appended.
    virtual QJsonArray appendGroups(QJsonArray groups) = 0;
};

#pragma once

// One set of option groups of the control protocol ("getAllOptions", "getOptionValue",
// "setOptionValue"). Worker thread only.

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>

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
    struct SetResult
    {
        // The reply's member for the option: the value as requested, or "-1" where the set
        // answers so for a value it refuses.
        QString value;
        // 0 when the option holds the value now; otherwise why it does not, in `statusMsg`.
        int status = 0;
        QString statusMsg;
    };

    virtual SetResult setValue(const QString &group, const QString &option, const QString &value)
            = 0;
    // The names of the groups of this set.
    virtual QStringList groupNames() = 0;
    // `groups` with this set's group objects appended.
    virtual QJsonArray appendGroups(QJsonArray groups) = 0;

    // "\"a\", \"b\"": the names as a refusal lists them.
    static QString quotedList(const QStringList &names)
    {
        QStringList quoted;
        for (const QString &name : names)
            quoted << QStringLiteral("\"%1\"").arg(name);
        return quoted.join(QStringLiteral(", "));
    }

protected:
    static QString noSuchOption(const QString &group, const QString &option,
                                const QStringList &options)
    {
        return QStringLiteral("\"%1\" has no option \"%2\"; its options are %3")
                .arg(group, option, quotedList(options));
    }
};

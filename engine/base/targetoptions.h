#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// One value of an option: the text shown and stored, and the number the code uses (a clock in
// Hz, a protocol number, a flag).
struct TargetOptionValue
{
    QString valueText;
    int valueNumber = 0;
};

// Base of every option set of a target: named options with fixed value lists, one current value
// per option, a description per option, and the current values persisted in one settings group.
//
// An option's list reads in the reverse order of its values' addition; its first listed value
// (the one added last) is taken when nothing valid is stored. setValue accepts only a text of the
// list. Subclasses fill the lists, the option map and the descriptions, then loadValues() in
// their constructor, and saveValues() in their destructor.
//
// The stored values are taken only from a settings file that can be relied on: one that another
// user could change (or that is damaged, or cannot be read) gives every option its first listed
// value, readProblem() says why, and nothing is written back to it.
//
// No lock: an option set belongs to the thread that created it.
class BRISKTAP_CORE_EXPORT TargetOptions : public QObject
{
    Q_OBJECT
public:
    // An empty settings file selects the native settings of "Quillforge" / "BRISKTAP Suite";
    // otherwise the INI file of that name.
    explicit TargetOptions(QObject *parent = nullptr, const QString &settingsFile = QString());
    ~TargetOptions() override;

    virtual void fillAvailableOptions() = 0;
    virtual void createOptionMap() = 0;
    virtual void createInfoMap() = 0;
    // The display name of the set ("Target Connection", "Target Operation", "Memory Selection").
    virtual QString getOptionGroupName() = 0;
    // The option names in ascending option number.
    virtual QStringList getAllAvailableOptions();
    virtual QStringList getAllValuesForOption(QString name);
    virtual QList<int> getAllIntValuesForOption(int option);
    virtual QList<int> getAllIntValuesForOption(QString name);

    QString getInfo(QString name) const;
    QString getStringValue(QString name) const;
    QString getStringValue(int option) const;
    // The number of the current value; 1 when the option has no current value in its list or
    // the set has no such option.
    int getIntValue(QString name) const;
    int getIntValue(int option) const;
    void setValue(QString name, QString value);
    // Takes the text of the value with that number (the one added first when several share it).
    void setValue(int option, int value);
    // A set built for an MCU whose target could not be made: its values are read as stored but
    // never written back, so that a failed selection changes nothing a later one reads.
    void keepStoredValues() { m_keepStored = true; }
    // Why the stored values were not taken when the set was made (settingsFileProblem() of its
    // settings file then); empty when they were read from a file that can be relied on.
    const QString &readProblem() const { return m_readProblem; }

signals:
    void signalOptionChanged(const QString &name, const QString &value);
    void signalOptionsUpdated();

protected:
    // Adds a value before the values the option already has.
    void addValue(const QString &name, const QString &text, int number);
    bool checkValueAvailable(QString name, QString value) const;
    void loadValues(QString group);
    void saveValues(QString group);
    QString optionName(int option) const;

    QMap<QString, QList<TargetOptionValue>> m_availableOptions;
    QMap<QString, QString> m_values;
    QMap<int, QString> m_optionMap;
    QMap<QString, QString> m_infoMap;

private:
    std::unique_ptr<QSettings> m_settings;
    QString m_readProblem;
    bool m_keepStored = false;
};

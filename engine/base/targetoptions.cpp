#include "base/targetoptions.h"

#include "base/logging.h"
#include "base/settingsfileproblem.h"
#include "base/wholefile.h"

#include <QSettings>

namespace {

const QString kUnknownOption = QStringLiteral("Unknown option");

} // namespace

TargetOptions::TargetOptions(QObject *parent, const QString &settingsFile)
    : QObject(parent)
    , m_settings(openSuiteSettings(settingsFile))
    , m_readProblem(settingsFileProblem(*m_settings))
{ }

// The settings were written through at the last save; they are deleted here rather than later
// because a thread without an event loop would never get to a deferred deletion.
TargetOptions::~TargetOptions() = default;

void TargetOptions::addValue(const QString &name, const QString &text, int number)
{
    m_availableOptions[name].prepend(TargetOptionValue{text, number});
}

QString TargetOptions::optionName(int option) const
{
    return m_optionMap.value(option, kUnknownOption);
}

QStringList TargetOptions::getAllAvailableOptions()
{
    return m_optionMap.values();
}

QStringList TargetOptions::getAllValuesForOption(QString name)
{
    QStringList texts;
    for (const TargetOptionValue &value : m_availableOptions.value(name))
        texts << value.valueText;
    return texts;
}

QList<int> TargetOptions::getAllIntValuesForOption(int option)
{
    return getAllIntValuesForOption(optionName(option));
}

QList<int> TargetOptions::getAllIntValuesForOption(QString name)
{
    QList<int> numbers;
    for (const TargetOptionValue &value : m_availableOptions.value(name))
        numbers << value.valueNumber;
    return numbers;
}

QString TargetOptions::getInfo(QString name) const
{
    return m_infoMap.value(name);
}

QString TargetOptions::getStringValue(QString name) const
{
    return m_values.value(name);
}

QString TargetOptions::getStringValue(int option) const
{
    return getStringValue(optionName(option));
}

int TargetOptions::getIntValue(QString name) const
{
    const QString current = m_values.value(name);
    for (const TargetOptionValue &value : m_availableOptions.value(name)) {
        if (value.valueText == current)
            return value.valueNumber;
    }
    return 1;
}

int TargetOptions::getIntValue(int option) const
{
    return getIntValue(optionName(option));
}

bool TargetOptions::checkValueAvailable(QString name, QString value) const
{
    for (const TargetOptionValue &option : m_availableOptions.value(name)) {
        if (option.valueText == value)
            return true;
    }
    return false;
}

void TargetOptions::setValue(QString name, QString value)
{
    if (!checkValueAvailable(name, value))
        return;
    m_values[name] = value;
    emit signalOptionChanged(name, value);
}

void TargetOptions::setValue(int option, int value)
{
    const QString name = optionName(option);
    QString text;
    for (const TargetOptionValue &candidate : m_availableOptions.value(name)) {
        if (candidate.valueNumber == value)
            text = candidate.valueText;
    }
    setValue(name, text);
}

void TargetOptions::loadValues(QString group)
{
    m_settings->beginGroup(group);
    for (auto it = m_availableOptions.cbegin(); it != m_availableOptions.cend(); ++it) {
        const QString &name = it.key();
        if (it.value().isEmpty())
            continue;
        QString text = m_readProblem.isEmpty() ? m_settings->value(name).toString() : QString();
        if (!checkValueAvailable(name, text))
            text = it.value().constFirst().valueText;
        setValue(name, text);
    }
    m_settings->endGroup();
}

void TargetOptions::saveValues(QString group)
{
    if (m_keepStored)
        return;
    // A file whose values were not taken is not written either; why was said where the values
    // were needed (a link to the probe refused for them), and is not said again here.
    if (!m_readProblem.isEmpty()) {
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("The %1 options are not saved: %2").arg(group, m_readProblem);
        return;
    }
    const QString refusedLink = WholeFile::linkRefusal(settingsPath(*m_settings));
    if (!refusedLink.isEmpty()) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The %1 options are not saved: %2").arg(group, refusedLink);
        return;
    }
    m_settings->beginGroup(group);
    for (auto it = m_availableOptions.cbegin(); it != m_availableOptions.cend(); ++it) {
        const QString current = m_values.value(it.key());
        qCDebug(coredllCategory).noquote() << "Saving option" << it.key() << "=" << current;
        m_settings->setValue(it.key(), current);
    }
    m_settings->endGroup();
    // Written through at once: the set may be destroyed on a thread that has no event loop, and
    // the settings object would then never write its cache.
    QString reason;
    if (!saveSettings(*m_settings, &reason))
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The %1 options are not saved: %2").arg(group, reason);
}

/*
 * Holds one option group in a map that the constructor fills and that both listing and writing
 * read. A write checks group, option and number in that order, each with its own refusal, and
 * reaches the engine after all three pass. It then borrows the debug link if no session holds it,
 * sets the voltage, fetches any failure reason and gives the link back.
 */
#include "control/brisktapoptionspower.h"

#include "halvaneinterface.h"
#include "lastproblem.h"
#include "statustable.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The status text and, when the engine gave one, its reason; asked right after the failed call.
QString statusReason(HalvaneInterface *engine, int status)
{
    return LastProblem::appendedTo(engine->GetStatusMsg(status));
}

const QString kVoltageReference = QStringLiteral("Voltage reference");
constexpr double kMinVolts = 0.0;
constexpr double kMaxVolts = 4.096;

// A plain decimal number ("3", "3.3", ".5"), nothing else.
bool readVolts(const QString &text, double *volts)
{
    static const QRegularExpression decimal(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return false;
    bool ok = false;
    *volts = trimmed.toDouble(&ok);
    // Both limits are allowed: "4.096" passes, "4.097" does not. *volts is written even for a
    // number out of range, so use it only on true.
    return ok && *volts >= kMinVolts && *volts <= kMaxVolts;
}

} // namespace

BrisktapOptionsPower::BrisktapOptionsPower(HalvaneInterface *engine, std::function<bool()> linkHeld,
                                           QObject *parent)
    : BrisktapOptions(parent)
    , m_engine(engine)
    , m_linkHeld(std::move(linkHeld))
{
    // The "min" and "max" texts are what clients see and what a refusal quotes, while readVolts
    // checks against kMinVolts and kMaxVolts; change them together.
    m_options.insert(
            kVoltageReference,
            {{QStringLiteral("option"), kVoltageReference},
             {QStringLiteral("channel"), QStringLiteral("17")},
             {QStringLiteral("info"), QStringLiteral("Set reference voltage on the board.")},
             {QStringLiteral("type"), QStringLiteral("range")},
             {QStringLiteral("min"), QStringLiteral("0.0")},
             {QStringLiteral("max"), QStringLiteral("4.096")},
             {QStringLiteral("values"), QVariantList()}});
}

bool BrisktapOptionsPower::hasGroup(const QString &group)
{
    return group == QLatin1String(kGroupName);
}

QString BrisktapOptionsPower::getValue(const QString &, const QString &)
{
    return QStringLiteral("Not implemented");
}

BrisktapOptions::SetResult
BrisktapOptionsPower::setValue(const QString &group, const QString &option, const QString &value)
{
    const QString refused = QString::fromLatin1(kRefused);
    if (!hasGroup(group))
        return {refused, Status::Failed, {}};
    // An option the group does not have changes nothing; the reply echoes it as sent.
    if (!m_options.contains(option))
        return {value, Status::Failed, noSuchOption(group, option, m_options.keys())};
    double volts = 0;
    if (!readVolts(value, &volts))
        return {refused, Status::Failed,
                QStringLiteral("\"%1\" is not a value of \"%2\"; it takes a decimal number of "
                               "volts from %3 to %4")
                        .arg(value, option,
                             m_options.value(option).value(QStringLiteral("min")).toString(),
                             m_options.value(option).value(QStringLiteral("max")).toString())};
    // "17" becomes 17; the cast keeps the low 8 bits, so a channel has to stay within 0 to 255.
    const uint8_t output
            = uint8_t(m_options.value(option).value(QStringLiteral("channel")).toUInt());
    // An empty m_linkHeld counts as a link nobody holds.
    const bool openLink = !(m_linkHeld && m_linkHeld());
    int status = openLink ? m_engine->ConnectDevice(OPERATION_DEBUG_LINK) : 0;
    if (status == 0)
        status = m_engine->PowerSetVoltage(output, float(volts));
    // The engine's reason is there only right after the call.
    const QString reason = status == 0 ? QString() : statusReason(m_engine, status);
    // Runs after a failed ConnectDevice too, and leaves a link held by another session open.
    if (openLink)
        m_engine->DisconnectDevice();
    if (status != 0)
        return {refused, status, reason};
    // The text goes back untrimmed: " 3.3 " sets 3.3 V and is echoed with its spaces.
    return {value, 0, {}};
}

QStringList BrisktapOptionsPower::groupNames()
{
    return {QString::fromLatin1(kGroupName)};
}

QJsonArray BrisktapOptionsPower::appendGroups(QJsonArray groups)
{
    QJsonArray options;
    for (const QVariantMap &attributes : std::as_const(m_options))
        options.append(QJsonObject::fromVariantMap(attributes));
    groups.append(QJsonObject{{QStringLiteral("group"), QLatin1String(kGroupName)},
                              {QStringLiteral("options"), options}});
    return groups;
}

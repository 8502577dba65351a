#include "control/brisktapoptionspower.h"

#include "halvaneinterface.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {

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
    return ok && *volts >= kMinVolts && *volts <= kMaxVolts;
}

} // namespace

BrisktapOptionsPower::BrisktapOptionsPower(HalvaneInterface *engine, std::function<bool()> linkHeld,
                                           QObject *parent)
    : BrisktapOptions(parent)
    , m_engine(engine)
    , m_linkHeld(std::move(linkHeld))
{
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

QString BrisktapOptionsPower::setValue(const QString &group, const QString &option,
                                       const QString &value)
{
    if (!hasGroup(group))
        return QString::fromLatin1(kRefused);
    // An option the group does not have changes nothing; the reply echoes it as sent.
    if (!m_options.contains(option))
        return value;
    double volts = 0;
    if (!readVolts(value, &volts))
        return QString::fromLatin1(kRefused);
    const uint8_t output
            = uint8_t(m_options.value(option).value(QStringLiteral("channel")).toUInt());
    const bool openLink = !(m_linkHeld && m_linkHeld());
    int status = openLink ? m_engine->ConnectDevice(OPERATION_DEBUG_LINK) : 0;
    if (status == 0)
        status = m_engine->PowerSetVoltage(output, float(volts));
    if (openLink)
        m_engine->DisconnectDevice();
    return status == 0 ? value : QString::fromLatin1(kRefused);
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

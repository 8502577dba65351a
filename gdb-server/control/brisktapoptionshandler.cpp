#include "control/brisktapoptionshandler.h"

#include "control/brisktapoptionspower.h"
#include "control/brisktapoptionstarget.h"

#include <QJsonDocument>
#include <QJsonObject>

BrisktapOptionsHandler::BrisktapOptionsHandler(HalvaneInterface *engine,
                                               std::function<bool()> linkHeld, QObject *parent)
    : QObject(parent)
{
    m_sets.append(new BrisktapOptionsPower(engine, std::move(linkHeld)));
    m_sets.append(new BrisktapOptionsTarget(engine));
}

BrisktapOptionsHandler::~BrisktapOptionsHandler()
{
    for (const QPointer<BrisktapOptions> &set : std::as_const(m_sets))
        delete set;
}

BrisktapOptions *BrisktapOptionsHandler::setOf(const QString &group) const
{
    for (const QPointer<BrisktapOptions> &set : m_sets) {
        if (set && set->hasGroup(group))
            return set;
    }
    return nullptr;
}

QByteArray BrisktapOptionsHandler::getAllOptions()
{
    QJsonArray groups;
    for (const QPointer<BrisktapOptions> &set : std::as_const(m_sets)) {
        if (set)
            groups = set->appendGroups(groups);
    }
    return QJsonDocument(groups).toJson(QJsonDocument::Indented);
}

QByteArray BrisktapOptionsHandler::getOptionValue(const QByteArray &parameters)
{
    const QJsonObject request = QJsonDocument::fromJson(parameters).object();
    const QString group = request.value(QStringLiteral("group")).toString();
    const QString option = request.value(QStringLiteral("option")).toString();
    BrisktapOptions *set = setOf(group);
    const QString value = set ? set->getValue(group, option) : QString();
    return QJsonDocument(QJsonObject{{option, value}}).toJson(QJsonDocument::Indented);
}

QByteArray BrisktapOptionsHandler::setOptionValue(const QByteArray &parameters)
{
    const QJsonObject request = QJsonDocument::fromJson(parameters).object();
    const QString group = request.value(QStringLiteral("group")).toString();
    const QString option = request.value(QStringLiteral("option")).toString();
    const QString value = request.value(QStringLiteral("value")).toString();
    QJsonObject reply;
    if (BrisktapOptions *set = setOf(group))
        reply.insert(option, set->setValue(group, option, value));
    return QJsonDocument(reply).toJson(QJsonDocument::Indented);
}

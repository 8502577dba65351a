/*
 * Routes the option commands to the set that has the named group and wraps the answer in JSON. The
 * sets are asked in the order in which the constructor appends them, and the first that claims a
 * group handles it. That order is also the order of the groups in getAllOptions() and in the
 * refusal of an unknown group.
 */
#include "control/brisktapoptionshandler.h"

#include "control/brisktapoptionspower.h"
#include "control/brisktapoptionstarget.h"
#include "halvaneinterface.h"
#include "statustable.h"

#include <QJsonDocument>
#include <QJsonObject>

BrisktapOptionsHandler::BrisktapOptionsHandler(HalvaneInterface *engine,
                                               std::function<bool()> linkHeld, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    // The sets get no parent, so the destructor has to delete them.
    m_sets.append(new BrisktapOptionsPower(engine, std::move(linkHeld)));
    m_sets.append(new BrisktapOptionsTarget(engine));
}

BrisktapOptionsHandler::~BrisktapOptionsHandler()
{
    // A QPointer turns null when its object is deleted elsewhere, and deleting null does nothing,
    // so no set is deleted twice.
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
        // appendGroups() works on a copy and returns it; without the assignment its groups would
        // be lost.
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
    // The value must be a JSON string: a bare 5 or true reads as empty.
    const QString value = request.value(QStringLiteral("value")).toString();
    QJsonObject reply;
    BrisktapOptions::SetResult result;
    if (BrisktapOptions *set = setOf(group)) {
        result = set->setValue(group, option, value);
        reply.insert(option, result.value);
    } else {
        QStringList groups;
        for (const QPointer<BrisktapOptions> &known : std::as_const(m_sets)) {
            if (known)
                groups << known->groupNames();
        }
        result.status = Status::Failed;
        result.statusMsg = QStringLiteral("there is no option group \"%1\"; the groups are %2")
                                   .arg(group, BrisktapOptions::quotedList(groups));
    }
    // The status is a JSON number here, whereas BrisktapControl sends it as a string.
    reply.insert(QStringLiteral("status"), result.status);
    // The text given with the result comes first; the engine's text for the status is used only
    // when there is none.
    reply.insert(QStringLiteral("statusMsg"),
                 result.statusMsg.isEmpty() ? m_engine->GetStatusMsg(result.status)
                                            : result.statusMsg);
    return QJsonDocument(reply).toJson(QJsonDocument::Indented);
}

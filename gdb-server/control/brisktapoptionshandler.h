#pragma once

// The option commands of the control protocol over the option sets: the power set first, then
// the target sets. Worker thread only.

#include "control/brisktapoptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class HalvaneInterface;

class BrisktapOptionsHandler : public QObject
{
    Q_OBJECT
public:
    // `linkHeld`: see BrisktapOptionsPower.
    BrisktapOptionsHandler(HalvaneInterface *engine, std::function<bool()> linkHeld,
                           QObject *parent = nullptr);
    ~BrisktapOptionsHandler() override;

    // A JSON array of every group of every set, in set order.
    QByteArray getAllOptions();
    // {"<option>": "<value>"}; "" for a group no set knows.
    QByteArray getOptionValue(const QByteArray &parameters);
    // {"<option>": "<value as requested, or -1 when refused>", "status": n, "statusMsg": "..."}:
    // status 0 when the option holds the value now, otherwise non-zero with the reason (for a
    // value not taken, the values the option offers); no option member for a group no set
    // knows.
    QByteArray setOptionValue(const QByteArray &parameters);

private:
    BrisktapOptions *setOf(const QString &group) const;

    HalvaneInterface *m_engine;
    QList<QPointer<BrisktapOptions>> m_sets;
};

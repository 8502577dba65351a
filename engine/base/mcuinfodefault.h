#pragma once

#include "base/brisktapcore_global.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>

// The information of an MCU that has no pack: the family is guessed from the beginning of the
// name, and the object holds just enough for the option sets to offer that family's choices.
// Such an MCU counts as not supported ("Supported" is false).
class BRISKTAP_CORE_EXPORT McuInfoDefault : public QObject
{
    Q_OBJECT
public:
    explicit McuInfoDefault(QObject *parent = nullptr);

    QJsonObject getDefaultInformation(const QString &mcuName) const;
    QJsonObject createInformation(const QString &architecture, const QString &mcuName) const;

private:
    // Family text -> name prefixes that select it. Families are tried in key order, which puts
    // "dsPIC" last (small letters sort after capitals).
    QMap<QString, QStringList> m_prefixes;
};

#pragma once

#include "brisktaputils_global.h"
#include "link/commands/hwtokengroup.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The probe's hardware feature list as hexadecimal token texts, grouped by record group.
class BRISKTAP_UTILS_EXPORT UtilsToken
{
public:
    // From the feature list: u32 LE total length, then records of group, length and data.
    explicit UtilsToken(QByteArray list);
    // From the text form "group-count-token-...-group-count-token-...".
    explicit UtilsToken(QString text);

    QList<QString> getTokenGroup(HwTokenGroup group) const;
    QList<uchar> getTokenGroupVector(HwTokenGroup group) const;

private:
    QMap<int, QList<QString>> groups;
    QByteArray featureList;
};

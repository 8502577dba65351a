#pragma once

#include "tmonitoringdata.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The Firboard module's 126-byte reading: its status codes and the record decoded from it, and
// the texts of the status codes. Numbers are little endian; the module's converters give 13
// significant bits above three zero bits.
class PowerFirboardReading
{
public:
    static constexpr int kLength = 126;
    static constexpr int kMaxStatusCodes = 15;

    // False (the record untouched) unless the reading has exactly kLength bytes.
    static bool decode(const QByteArray &reading, TMonitoringData *out);
    // The reported status codes, at most kMaxStatusCodes of them; empty for a count of 0.
    static QList<quint16> statusCodes(const QByteArray &reading);
    // Every code with a text; a code missing here has an empty text.
    static QMap<quint16, QString> statusTexts();

    static float voltage(quint16 word);
    static float current(quint16 word);
};

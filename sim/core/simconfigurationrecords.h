#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Configuration records (control group 1, 488 bytes) that exercise a reader at its edges, for a
// simulated probe to hold (SimProbeSettings::configuration) or a test to compare with.
class SimConfigurationRecords
{
public:
    // Every text at its full width, both link passwords of 32 characters, a 63-character WPA
    // station password and a 13-character WEP access-point key, the reserved bytes 0xA5. Every
    // choice is a listed one and the gaps are 0, so a form that edits the record gives it back
    // unchanged.
    static QByteArray full();
    // The full record with values no list of choices holds: Tx power 20, channel 0, Wi-Fi
    // mode 7, secure types 3, country code "JP".
    static QByteArray outOfList();
    // The full record with every flag at 5: any non-zero value reads as true.
    static QByteArray flagsFive();

    // By name: "full", "out-of-list" or "flags-5"; empty for any other name.
    static QByteArray named(const QString &name);
    static QStringList names();
};

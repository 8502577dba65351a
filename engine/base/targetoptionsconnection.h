#pragma once

#include "base/brisktapcore_global.h"
#include "base/targetoptions.h"

// Base of the connection options of every target family: how the probe reaches the target
// (protocol, clock, connection mode, halt on connect, reset type, programming type).
class BRISKTAP_CORE_EXPORT TargetOptionsConnection : public TargetOptions
{
public:
    // The option numbers; 2 is not used.
    enum Options : int {
        PROTOCOL = 0,
        SPEED = 1,
        PROGRAMMING_TYPE = 3,
        CONNECTION = 4,
        HALT_ON_CONNECT = 5,
        RESET_TYPE = 6,
    };

    explicit TargetOptionsConnection(QObject *parent = nullptr,
                                     const QString &settingsFile = QString());

    void fillAvailableOptions() override { }
    void createOptionMap() override { }
    void createInfoMap() override { }
    QString getOptionGroupName() override;

    using TargetOptions::getIntValue;
    int getIntValue(Options option) const;

    const QString m_resetTypeOption = QStringLiteral("Reset Type");
    const QString m_speedOption = QStringLiteral("Speed");
    const QString m_connectionOption = QStringLiteral("Connection");
    const QString m_haltOnConnectOption = QStringLiteral("Halt on Connect");
    const QString m_protocolOption = QStringLiteral("Protocol");
    const QString m_programmingTypeOption = QStringLiteral("Programming Type");

protected:
    // The probe's interface clocks, 500 KHz to 4 MHz, listed fastest first.
    void addStandardSpeeds();
    // The option map and descriptions of the PIC, PIC32 and AVR forms: protocol, speed and
    // programming type.
    void mapProgrammingOptions();
    void describeProgrammingOptions();
};

/*
 * Declares the AVR form of the connection options, in which two private helpers turn the protocol
 * and speed lists of the MCU information into selectable values while the option set is filled.
 */
#pragma once

#include "base/brisktapcore_global.h"
#include "base/targetoptionsconnection.h"

// Connection options of AVR targets, from the MCU information loaded now.
class BRISKTAP_CORE_EXPORT TargetOptionsConnectionAvr : public TargetOptionsConnection
{
    Q_OBJECT
public:
    explicit TargetOptionsConnectionAvr(QObject *parent = nullptr,
                                        const QString &settingsFile = QString());
    ~TargetOptionsConnectionAvr() override;

    void fillAvailableOptions() override;
    void createOptionMap() override;
    void createInfoMap() override;

private:
    void addProtocols();
    void addSpeeds();
};

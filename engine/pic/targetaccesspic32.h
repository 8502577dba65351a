#pragma once

#include "targetaccesspic.h"

// The form of the PIC32 parts. Their programming and debug interfaces are not part of this
// engine yet: the form builds no programming interface, and every operation that would need one
// answers 251.
class BRISKTAP_CORE_EXPORT TargetAccessPIC32 : public TargetAccessPIC
{
    Q_OBJECT
public:
    explicit TargetAccessPIC32(const QString &mcuName, QObject *parent = nullptr);

    void setConnectionOptions(TargetOptionsConnection *options) override;
    int connectTarget(int connectMode, QVersionNumber firmwareVersion) override;
    int setClock() override;
    int disconnectTarget() override;
    int lockTargetInterface(bool lock) override;
    int detectTarget(bool *recognized) override;
    int eraseChipBySector(MemoryManager *image) override;
};

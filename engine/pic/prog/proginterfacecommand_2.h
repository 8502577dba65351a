#pragma once

#include "pic/prog/proginterfacecommand.h"

// Command-set type 3: 8-bit commands with 24-bit payloads; the address pointer is loaded by the
// load-PC command.
class BRISKTAP_CORE_EXPORT ProgInterfaceCommand_2 : public ProgInterfaceCommand
{
    Q_OBJECT
public:
    ProgInterfaceCommand_2(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    void configureProtocol() override;
    int setAddress(uint32_t address) override;
    int resetAddress() override;
    void loadConfiguration() override;

protected:
    QList<int> requiredCommands() const override;
};

#pragma once

#include "pic/prog/proginterfacecommand.h"

// Command-set type 2: as type 1, with the address pointer of program and data memory loaded by a
// 22-bit PC load, sent at once under a 24-bit data framing and then back to 16 bits. The requests
// queued before it go out first, under the 16-bit framing; their failure is the load's answer.
class BRISKTAP_CORE_EXPORT ProgInterfaceCommand_1 : public ProgInterfaceCommand
{
    Q_OBJECT
public:
    using ProgInterfaceCommand::ProgInterfaceCommand;

    int setAddress(uint32_t address) override;
    int resetAddress() override;
    int loadPcAddress(uint32_t address);

protected:
    QList<int> requiredCommands() const override;
};

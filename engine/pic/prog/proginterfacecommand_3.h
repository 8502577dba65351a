#pragma once

#include "pic/prog/proginterfacecommand.h"

// Command-set type 5: 6-bit commands with commands of their own for the data memory; the address
// pointer of program memory starts again with a reset pulse (the part stays in program mode).
class BRISKTAP_CORE_EXPORT ProgInterfaceCommand_3 : public ProgInterfaceCommand
{
    Q_OBJECT
public:
    using ProgInterfaceCommand::ProgInterfaceCommand;

    int resetAddress() override;
    int eraseDataMemory() override;
    QByteArray readBytes(uint32_t address, uint32_t length) override;
    int writeEeprom(const QByteArray &data) override;

protected:
    QList<int> requiredCommands() const override;
};

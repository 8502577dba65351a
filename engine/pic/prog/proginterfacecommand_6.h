#pragma once

#include "pic/prog/proginterfacecommand_4.h"

// Command-set type 9: as type 8, with a bulk erase of the configuration space and of the data
// memory at their fixed addresses, configuration written in words, and every range read alike.
class BRISKTAP_CORE_EXPORT ProgInterfaceCommand_6 : public ProgInterfaceCommand_4
{
    Q_OBJECT
public:
    static constexpr uint32_t kConfigurationSpace = 0x300000;
    static constexpr uint32_t kDataMemorySpace = 0x310000;
    static constexpr uint32_t kBulkEraseUs = 75000;

    using ProgInterfaceCommand_4::ProgInterfaceCommand_4;

    int bulkErase() override;
    int writeConfig(MemoryBuffer *buffer) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
};

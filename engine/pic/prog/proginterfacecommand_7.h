#pragma once

#include "pic/prog/proginterfacecommand_4.h"

// Command-set type 10: type 8's probe configuration, addressing, erases and EEPROM writes with
// type 1's latched block writes (timed by a fixed wait), configuration and user IDs written word
// by word as type 1 does, and every range read alike.
class BRISKTAP_CORE_EXPORT ProgInterfaceCommand_7 : public ProgInterfaceCommand_4
{
    Q_OBJECT
public:
    static constexpr uint32_t kBlockProgramUs = 3000;

    ProgInterfaceCommand_7(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    int writeConfig(MemoryBuffer *buffer) override;
    int writeUserId(MemoryBuffer *buffer) override;
    int writeBlock(const QList<uint16_t> &block) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
};

#pragma once

#include "pic/prog/proginterfacecommand.h"

// Command-set type 8: 8-bit commands with 24-bit payloads and writes timed by the probe: each
// program word goes with the begin-programming command itself (the part steps on), configuration
// and EEPROM bytes one at a time; the bulk erase selects its regions by its data; the debug
// executive's area is erased row by row behind the access request.
class BRISKTAP_CORE_EXPORT ProgInterfaceCommand_4 : public ProgInterfaceCommand
{
    Q_OBJECT
public:
    // Waits (microseconds) of a program word and of a byte or row erase.
    static constexpr uint32_t kWordProgramUs = 75;
    static constexpr uint32_t kByteProgramUs = 11000;

    ProgInterfaceCommand_4(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    void configureProtocol() override;
    int setAddress(uint32_t address) override;
    int bulkErase() override;
    int eraseSection(uint32_t sectionType) override;
    int eraseChip() override;
    int eraseRow(uint32_t address) override;
    int writeConfig(MemoryBuffer *buffer) override;
    int writeEeprom(const QByteArray &data) override;
    int writeBlock(const QList<uint16_t> &block) override;
    int writeUserId(MemoryBuffer *buffer) override;
    int writeBuffer(MemoryBuffer *buffer, bool jumpArea) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    void queueExecutiveAccess() override;

    int writeBytes(const QByteArray &data);
    void addProgramWord(ProtocolTransfer1 &transfer, uint16_t word);

protected:
    QList<int> requiredCommands() const override;
    void addExecutiveAccess(ProtocolTransfer1 &transfer);
};

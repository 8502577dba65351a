#pragma once

#include "pic/pic32/programminginterfacepic32.h"

#include <optional>

// PIC32 programming through the programming executive: a small program from the device pack
// ("Programming Executive") that `prepare` downloads into the part's RAM through a loader and
// then drives with 32-bit command words over FASTDATA. A command word holds the opcode in bits
// 31-16 and an operand in bits 15-0; each response echoes the opcode in bits 31-16 with a status
// (0 success) in bits 15-0 and is handed out by processor access (PrAcc, DATA, CONTROL).
//
// The executive stays in RAM until the part is reset: `prepare` asks for its version first and
// downloads only when nothing answers. A response that never comes (the poll limit runs out)
// fails every command; so does a non-zero status half.
class BRISKTAP_CORE_EXPORT ProgInterfaceWithExec : public ProgrammingInterfacePic32
{
    Q_OBJECT
public:
    // Opcodes of the executive.
    enum Opcode : uint32_t {
        ProgramRow = 0,
        Read = 1,
        ErasePages = 5,
        BlankCheck = 6,
        Version = 7,
        Crc = 8,
    };
    static constexpr uint32_t kReadChunk = 8192;
    static constexpr int kResponsePolls = 20001;

    ProgInterfaceWithExec(PicDeviceInfo *deviceInfo, QObject *parent, EjtagAccess *ejtag);

    int setAddress(uint32_t address) override;
    // Erases the flash page at `address`: 61 unless the executive answers success.
    int eraseRow(uint32_t address) override;
    int writeConfig(MemoryBuffer *buffer) override;
    bool blankCheckSection(MemorySection *section) override;
    // Compares the CRC the executive computes over the buffer's range (padded with 0xFF bytes to
    // whole write blocks) with the buffer's own.
    bool verifySection(MemoryBuffer *buffer) override;
    // Exactly `length` bytes, in chunks of 8192; a blank chunk is answered by a blank check. A
    // chunk the executive does not deliver ends the result early (the caller sees it short).
    QByteArray readBlock(uint32_t address, uint32_t length) override;
    // Programs one row: 59 unless the executive answers success.
    int writeBlock(const QList<uint32_t> &words, uint32_t address) override;
    // The executive download; 105 when it does not answer afterwards, or when the pack's
    // executive file is missing or empty (then nothing is sent).
    int prepare() override;

    int sendExecCommand(uint32_t opcode, const QList<uint32_t> &words, uint32_t operand);
    // The executive's next response; none when the poll limit runs out.
    std::optional<uint32_t> readExecResponse();
    int checkExecutive();
    int downloadExecutive();

    // How many CONTROL polls a response may take (the default is the executive's limit).
    void setResponsePollLimit(int polls) { m_pollLimit = polls; }
    // CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no final inversion.
    static uint16_t crc16(const QByteArray &bytes);

private:
    // A command and its response: true when the response echoes the opcode with status 0.
    bool commandSucceeds(uint32_t opcode, const QList<uint32_t> &words, uint32_t operand);
    bool blankCheck(uint32_t address, uint32_t size);

    int m_pollLimit = kResponsePolls;
};

#pragma once

#include "pic/debug/debugcommand.h"

// The mailbox debug executive of PIC24EP and dsPIC33EP parts. The engine writes parameters into
// the executive's RAM, asks it to run one of its functions, and polls a status word until the
// function is done. Each exchange is one transfer: a start request, the status byte (its low
// four bits 0xB while the executive listens), the message bytes 00 op ... FF 00, then the
// answer bytes.
//
// Executive RAM: the parameter area at 0x1038, the status word at 0x1034 (the done marker AA 55
// of polled functions), the answer area from 0x1032 (the flash-read done marker, then its data
// from 0x1036).
//
// Statuses as the byte protocol, and: 90 a flash read without its done marker, 91 a flash write
// the executive did not report done, 92 a failed PC read, 251 a read of debug-executive RAM,
// which this executive cannot give.
class BRISKTAP_CORE_EXPORT Debug24EP : public DebugCommand
{
public:
    static constexpr int kFlashReadFailed = 90;
    static constexpr int kFlashWriteFailed = 91;
    static constexpr int kPcReadFailed = 92;
    static constexpr int kKindNotAvailable = 251;

    explicit Debug24EP(PicDeviceInfo *device);

    int eraseSector(uint32_t address) override;
    int readExecutiveVersion(uint8_t *major, uint8_t *minor) override;
    void configureIcsp(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                       uint16_t parameter2, uint8_t extra1, uint8_t extra2) override;
    int run(uint8_t flags) override;
    int halt() override;
    int isHalted(uint8_t *halted) override;
    int queryWord(uint16_t *value) override;
    int readPC(uint32_t *pc) override;
    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int writeMemory(uint8_t kind, uint32_t address, const QByteArray &data) override;

    // The pause between two done polls, in milliseconds (0: none).
    void setPollPause(int milliseconds) { m_pollPause = milliseconds; }
    int pollPause() const { return m_pollPause; }

private:
    // One exchange: the status byte, the message, then `reads` answer bytes. `answer` gets the
    // status byte first. With `bare`, the start and the status byte only.
    int mailbox(const QByteArray &message, int reads, QByteArray &answer, bool bare = false);
    int send(const QByteArray &message);
    int function(uint8_t number);
    // Writes parameter bytes into the parameter area.
    int parameters(const QByteArray &bytes);
    int clearStatus();
    // Polls until the done marker shows: 0, or 1 after the last miss.
    int waitForDone();
    // Logs the bytes after a checked status byte.
    void logReceived(QByteArray answer);
    int readRam(uint32_t address, uint8_t *buffer, uint32_t length);
    int writeRam(uint32_t address, const QByteArray &data);
    int writeDebugRam(uint32_t address, const QByteArray &data);
    int readFlash(uint32_t address, uint8_t *buffer, uint32_t length);
    int writeFlash(uint32_t address, const QByteArray &data);

    int m_pollPause = 0;
};

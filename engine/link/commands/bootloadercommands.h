#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <cstdint>

class Communication;

// Control group 4: the probe's bootloader mode (USB product id 0x3A1D) takes a new firmware image
// in 992-byte blocks. The image bytes are the probe's own (enciphered for it) and are sent as
// they are. Each operation answers the probe's status (0 = success) or its own failure code when
// no reply of its command came.
class BRISKTAP_CORE_EXPORT BootloaderCommands
{
public:
    static constexpr int kBlockSize = 992;
    // The information record handed to the caller: the first bytes of the command 6 reply.
    static constexpr int kInfoLength = 130;

    void setCommunication(Communication *communication) { m_communication = communication; }
    Communication *communication() const { return m_communication; }
    void closeLink();

    int activate();
    int reset();
    int erase(uint32_t startAddress, uint32_t sectorCount);
    // length at most kBlockSize; a longer block (or data missing) is refused with 112 before
    // anything is sent.
    int write(uint32_t address, uint32_t length, const uint8_t *data);
    int verify(uint32_t crc, uint32_t size);
    // Appends the kInfoLength bytes of the information record; 114 when the reply does not carry
    // them all.
    int getInfo(QByteArray &info);

private:
    int command(uint8_t command, const QByteArray &payload, int replyPayloadLength, int failureCode,
                QByteArray *replyPayload = nullptr);

    Communication *m_communication = nullptr;
};

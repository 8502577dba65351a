/*
 * Sends the bootloader operations of control group 4, each as a single request and reply. A public
 * operation builds its payload, names the reply length it expects and its own failure code, and
 * hands them to command(), which runs the request over the bound transport. Apart from the
 * transport pointer no state is kept between calls, so the sequence of erase, write and verify is
 * the caller's to keep.
 */
#include "link/commands/bootloadercommands.h"

#include "link/transport/communication.h"
#include "link/packets/controlrequest.h"
#include "base/statustable.h"

#include <QtEndian>

namespace {

constexpr uint8_t kGroupBootloader = 4;

enum Command : uint8_t { Activate = 1, Reset = 2, Erase = 3, Write = 4, Verify = 5, GetInfo = 6 };

// Reply payload lengths the probe sends: a status byte, the reset's 5 bytes, the 255-byte
// information record.
constexpr int kStatusReply = 1;
constexpr int kResetReply = 5;
constexpr int kInfoReply = 255;

// Packs two 32-bit values as 8 little-endian bytes whatever the host's byte order:
// twoWords(0x1000, 2) gives 00 10 00 00 02 00 00 00.
QByteArray twoWords(uint32_t first, uint32_t second)
{
    QByteArray payload(8, '\0');
    qToLittleEndian<uint32_t>(first, payload.data());
    qToLittleEndian<uint32_t>(second, payload.data() + 4);
    return payload;
}

} // namespace

void BootloaderCommands::closeLink()
{
    if (m_communication)
        m_communication->close();
}

int BootloaderCommands::command(uint8_t command, const QByteArray &payload, int replyPayloadLength,
                                int failureCode, QByteArray *replyPayload)
{
    ControlRequest request(kGroupBootloader, command, payload.constData(), int(payload.size()));
    const int status = request.run(
            m_communication, ControlRequest::kFrameOverhead + replyPayloadLength, failureCode);
    // An unanswered request leaves the caller's array as it was, which getInfo relies on: its
    // empty array then fails the length test.
    if (replyPayload && request.isAnswered())
        *replyPayload = QByteArray(reinterpret_cast<const char *>(request.replyPayload()),
                                   request.replyPayloadLength());
    return status;
}

int BootloaderCommands::activate()
{
    return command(Activate, {}, kStatusReply, Status::BootloaderActivateFailed);
}

int BootloaderCommands::reset()
{
    return command(Reset, {}, kResetReply, Status::BootloaderResetFailed);
}

int BootloaderCommands::erase(uint32_t startAddress, uint32_t sectorCount)
{
    return command(Erase, twoWords(startAddress, sectorCount), kStatusReply,
                   Status::BootloaderEraseFailed);
}

int BootloaderCommands::write(uint32_t address, uint32_t length, const uint8_t *data)
{
    // Checking the length first keeps the padding size below from going negative; a length of 0
    // may come with null data.
    if (length > uint32_t(kBlockSize) || (length > 0 && !data))
        return Status::BootloaderWriteFailed;
    // The data field is always 992 bytes; the probe takes the first `length` of them and the
    // rest goes as zeros.
    QByteArray payload = twoWords(address, length);
    payload.append(reinterpret_cast<const char *>(data), int(length));
    // With length 100 the payload is 8 + 100 + 892 = 1000 bytes.
    payload.append(QByteArray(kBlockSize - int(length), '\0'));
    return command(Write, payload, kStatusReply, Status::BootloaderWriteFailed);
}

int BootloaderCommands::verify(uint32_t crc, uint32_t size)
{
    return command(Verify, twoWords(crc, size), kStatusReply, Status::BootloaderVerifyFailed);
}

int BootloaderCommands::getInfo(QByteArray &info)
{
    QByteArray payload;
    const int status = command(GetInfo, {}, kInfoReply, Status::BootloaderInfoFailed, &payload);
    // Callers read all 130 bytes of the record; a shorter reply must not pass as one.
    if (status != 0 || payload.size() < kInfoLength)
        return Status::BootloaderInfoFailed;
    info.append(payload.left(kInfoLength));
    return 0;
}

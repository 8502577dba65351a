/*
 * Supplies the command codes and the PC decoding of one executive, with the exchange itself done
 * by DebugCommand.
 */
#include "pic/debug/debug18fk.h"

namespace {
constexpr uint8_t kCodes[DebugCommand::CodeCount] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0D};
} // namespace

Debug18FK::Debug18FK(PicDeviceInfo *device)
    : DebugCommand(device)
{
    setFamily(kCodes, 3, 0x00E0);
}

// The bytes 01 23 45 give 0x012345, high byte first; on a failure the caller's value stays
// unchanged.
int Debug18FK::readPC(uint32_t *pc)
{
    QByteArray answer;
    const int status = readPcAnswer(4, answer);
    if (status != 0)
        return status;
    *pc = uint32_t(uint8_t(answer.at(0))) << 16 | uint32_t(uint8_t(answer.at(1))) << 8
            | uint8_t(answer.at(2));
    logPc(*pc);
    return status;
}

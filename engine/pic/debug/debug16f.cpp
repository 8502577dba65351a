/*
 * Supplies the command codes and the PC decoding of one executive, and leaves the exchange itself
 * to DebugCommand.
 */
#include "pic/debug/debug16f.h"

namespace {
constexpr uint8_t kCodes[DebugCommand::CodeCount] = {0x00, 0x03, 0x05, 0xFF, 0x01, 0x01, 0x02, 0x02,
                                                     0x04, 0x07, 0x06, 0x08, 0x09, 0x0A, 0x0B};
} // namespace

Debug16F::Debug16F(PicDeviceInfo *device)
    : DebugCommand(device)
{
    setFamily(kCodes, 2, 0x0003);
}

// The bytes 34 12 give 0x1234; on a failure the caller's value stays unchanged.
int Debug16F::readPC(uint32_t *pc)
{
    QByteArray answer;
    const int status = readPcAnswer(3, answer);
    if (status != 0)
        return status;
    *pc = uint32_t(uint8_t(answer.at(0))) + 256u * uint8_t(answer.at(1));
    logPc(*pc);
    return status;
}

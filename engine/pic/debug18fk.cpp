/*
 * Supplies the command codes and the 3-byte address size of one command set, and reads a 24-bit
 * program counter through the inherited exchange.
 */
#include "debug18fk.h"

#include "logging.h"
#include "statustable.h"

namespace {
// The last two entries are out of step with their index (13 gives 0x0E, 14 gives 0x0D), so an
// index cannot stand in for its code.
constexpr uint8_t kCodes[DebugCommand::CodeCount] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0D};
} // namespace

Debug18FK::Debug18FK(PicDeviceInfo *device)
    : DebugCommand(device)
{
    for (int i = 0; i < CodeCount; ++i)
        m_codes[i] = kCodes[i];
    m_addressBytes = 3;
    m_breakpointWord = 0x00E0;
    m_pcStep = 2 / m_wordWidth;
}

int Debug18FK::readPC(uint32_t *pc)
{
    qCDebug(coredllCategory) << "Read PC";
    QByteArray answer;
    const int status = exchange(QByteArray(1, char(code(ReadPc))), 4, answer);
    // *pc stays untouched on failure. The high byte comes first: 0x01, 0x23, 0x45 gives 0x012345.
    if (status != 0 || !checkSync(answer) || answer.size() != 4)
        return Status::Failed;
    *pc = uint32_t(uint8_t(answer.at(0))) << 16 | uint32_t(uint8_t(answer.at(1))) << 8
            | uint8_t(answer.at(2));
    qCDebug(coredllCategory).noquote() << "Current PC:" << QString::number(*pc, 16);
    return Status::Success;
}

/*
 * Fills the inherited command layer with one set of command codes and sizes, then reads a 16-bit
 * program counter through its exchange.
 */
#include "debug16f.h"

#include "logging.h"
#include "statustable.h"

namespace {
// Codes 0x01 and 0x02 each stand twice, so a code cannot be mapped back to a single command.
constexpr uint8_t kCodes[DebugCommand::CodeCount] = {0x00, 0x03, 0x05, 0xFF, 0x01, 0x01, 0x02, 0x02,
                                                     0x04, 0x07, 0x06, 0x08, 0x09, 0x0A, 0x0B};
} // namespace

Debug16F::Debug16F(PicDeviceInfo *device)
    : DebugCommand(device)
{
    for (int i = 0; i < CodeCount; ++i)
        m_codes[i] = kCodes[i];
    m_addressBytes = 2;
    m_breakpointWord = 0x0003;
    // The word width must be non-zero by now; a width of 2 gives a step of 1, a width of 1 a step
    // of 2.
    m_pcStep = 2 / m_wordWidth;
}

int Debug16F::readPC(uint32_t *pc)
{
    qCDebug(coredllCategory) << "Read PC";
    QByteArray answer;
    const int status = exchange(QByteArray(1, char(code(ReadPc))), 3, answer);
    // *pc is written only once all three checks pass. The low byte comes first: 0x34, 0x12 gives
    // 0x1234.
    if (status != 0 || !checkSync(answer) || answer.size() != 3)
        return Status::Failed;
    *pc = uint32_t(uint8_t(answer.at(0))) + 256u * uint8_t(answer.at(1));
    qCDebug(coredllCategory).noquote() << "Current PC:" << QString::number(*pc, 16);
    return Status::Success;
}

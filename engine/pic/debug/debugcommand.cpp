/*
 * Carries debugger commands to the on-chip executive as byte exchanges through the probe's
 * protocol object. A command passes through exchange(), which queues the sync byte, the bytes out
 * and the answer reads as one transfer; checkSync() then judges and strips the first answer byte.
 * Memory access takes two transfers, a checked header and then a data block, while halting and the
 * halt test work on the probe's pins. The constructor works out the erase-row geometry that sector
 * reads, erases and writes depend on, and setFamily() supplies the command codes. Without a
 * protocol set, commands return Failed.
 */
#include "pic/debug/debugcommand.h"

#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferblock.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/memorydescriptor.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

#include <cstring>

namespace {
// Requests of the executive's byte exchanges.
constexpr uint8_t kSyncRequest = 10;
constexpr uint8_t kByteOut = 8;
constexpr uint8_t kByteIn = 2;
constexpr uint8_t kBlockWrite = 4;
constexpr uint8_t kSyncByte = 0xA5;
constexpr uint8_t kReadArgument = 0xFF;
// A PIC24/dsPIC instruction: three bytes packed, four in the image (the fourth always 0).
constexpr uint32_t kPackedInstructionBytes = 3;
constexpr uint32_t kImageInstructionBytes = 4;

QString hex(uint32_t value)
{
    return QString::number(value, 16);
}
} // namespace

DebugCommand::DebugCommand(PicDeviceInfo *device)
{
    // Until setFamily() fills the table each entry reads as kNoCode, so the memory commands refuse
    // to send anything.
    std::memset(m_codes, kNoCode, sizeof m_codes);
    const PicProgrammingParameters parameters = device->getProgrammingParameters();
    m_eraseRowSize = parameters.eraseRowSize;
    m_writeBufferSize = parameters.writeBufferSize;
    const MemoryDescriptor *map = device->getMemoryDescriptor();
    m_wordWidth = map ? map->getMemoryWordWidth() : 0;
    if (m_wordWidth == 0) {
        qCWarning(coreWarningCategory,
                  "The MCU information gives no program-memory width; one byte per address is "
                  "used");
        // The width divides row sizes, flash offsets and the PC step, so it must not stay 0.
        m_wordWidth = 1;
    }
    // The executive reads and writes rows as the image lays them out: a row counted in packed
    // bytes holds a third more image bytes, and one that is no whole number of instructions
    // cannot be used.
    if (device->countsPackedBytes())
        m_eraseRowSize = m_eraseRowSize % kPackedInstructionBytes == 0
                ? m_eraseRowSize / kPackedInstructionBytes * kImageInstructionBytes
                : 0;
    // For example, 1536 packed bytes become 1536 / 3 * 4 = 2048 image bytes, which at two bytes
    // per address are 1024 addresses. A row set to 0 above gives 0 here, and rowsUsable() then
    // refuses it.
    m_eraseRowWords = m_eraseRowSize / m_wordWidth;
    // Rows are aligned by masking, so only a power-of-two row can be read, merged and written.
    if (!rowsUsable())
        qCWarning(coreWarningCategory).noquote() << rowRefusal();
}

QString DebugCommand::rowRefusal() const
{
    return QStringLiteral("The MCU information's erase row of %1 bytes is not a power-of-two "
                          "number of program-memory addresses: flash writes and software "
                          "breakpoints under the debugger are refused")
            .arg(m_eraseRowSize);
}

DebugCommand::~DebugCommand() = default;

// The row must be non-zero, have a single bit set and divide evenly by the width. 1024 addresses
// pass, since 0x400 & 0x3FF is 0. A 65-byte row at width 2 gives 32 addresses, but 32 * 2 is 64,
// so the last test rejects it.
bool DebugCommand::rowsUsable() const
{
    return m_eraseRowWords != 0 && (m_eraseRowWords & (m_eraseRowWords - 1)) == 0
            && m_eraseRowWords * m_wordWidth == m_eraseRowSize;
}

// With 1024 addresses per row the mask clears the low ten bits, so 0x1234 becomes 0x1000. This
// holds only for a power of two, so callers check rowsUsable() first.
uint32_t DebugCommand::alignToRow(uint32_t address) const
{
    return address & ~(m_eraseRowWords - 1);
}

// The answer is cleared first, so a call without a protocol leaves no old bytes in it. It is
// filled even when the transfer fails, so the status has to be looked at before the bytes.
int DebugCommand::exchange(const QByteArray &out, int reads, QByteArray &answer)
{
    answer.clear();
    if (!m_protocol)
        return Status::Failed;
    auto command = makeProtocolTransfer1(0, 1);
    // The sync request must be queued first, because checkSync() takes the first response byte as
    // its answer.
    command->addRequest(kSyncRequest, kSyncByte, 0);
    for (const char byte : out)
        command->addRequest(kByteOut, uint8_t(byte), 0);
    for (int i = 0; i < reads; ++i)
        command->addRequest(kByteIn, kReadArgument, 0);
    const int status = m_protocol->enqueue(command, true);
    answer = command->getResponse();
    return status;
}

// Only the bits in m_syncMask are compared: with mask 0x0F and value 0x0B, an answer of 0xAB would
// pass. The byte is removed on a mismatch too, so this must be called once per answer and before
// its size is compared with the expected count.
bool DebugCommand::checkSync(QByteArray &answer)
{
    if (answer.isEmpty()) {
        qCDebug(coredllCategory) << "Nothing received";
        return false;
    }
    const uint8_t sync = uint8_t(answer.at(0));
    answer.remove(0, 1);
    if ((sync & m_syncMask) == (m_syncValue & m_syncMask))
        return true;
    qCDebug(coredllCategory).noquote() << "Sync byte not received! Received byte is:" << hex(sync);
    return false;
}

// Code indexes of the memory kinds 0 (data), 1 (EEPROM), 2 (flash) and 3 (debug RAM).
uint8_t DebugCommand::readCode(uint8_t kind) const
{
    // The kind is the index here, so the order must follow the kind numbers. Kinds from 4 up, and
    // commands the family lacks, give kNoCode, which readMemory() turns into Failed before
    // sending.
    static constexpr int kIndex[] = {ReadData, ReadEeprom, ReadFlash, ReadDebugRam};
    return kind < 4 ? code(kIndex[kind]) : kNoCode;
}

uint8_t DebugCommand::writeCode(uint8_t kind) const
{
    // The Code values do not follow the kind order (WriteDebugRam is 7, WriteEeprom is 10), so the
    // table cannot be replaced by an offset from WriteData.
    static constexpr int kIndex[] = {WriteData, WriteEeprom, WriteFlash, WriteDebugRam};
    return kind < 4 ? code(kIndex[kind]) : kNoCode;
}

// The header of a memory command: code, address (two bytes, a third for flash on parts of
// three address bytes) and a 16-bit length. A length or address the fields cannot carry would
// reach the executive cut short, so it is refused before anything is sent.
int DebugCommand::memoryHeader(uint32_t address, uint32_t length, uint8_t commandCode,
                               uint8_t kind)
{
    if (commandCode == kNoCode)
        return Status::Failed;
    const bool upper = kind == 2 && m_addressBytes == 3;
    const uint32_t addressLimit = upper ? 0xFFFFFFu : 0xFFFFu;
    if (length > 0xFFFF || address > addressLimit) {
        qCWarning(coreWarningCategory).noquote()
                << "Debug memory request refused: address" << hex(address) << "length" << length
                << "does not fit the executive's fields";
        return Status::Failed;
    }
    // Address and length go low byte first: flash address 0x012345 with length 0x40 is sent as the
    // code, then 45 23 01 40 00 with three address bytes. The same address in data memory was
    // refused above, being over 0xFFFF.
    QByteArray out;
    out.append(char(commandCode));
    out.append(char(address & 0xFF));
    out.append(char((address >> 8) & 0xFF));
    if (upper)
        out.append(char((address >> 16) & 0xFF));
    out.append(char(length & 0xFF));
    out.append(char((length >> 8) & 0xFF));
    return sendChecked(out);
}

int DebugCommand::sendChecked(const QByteArray &out)
{
    QByteArray answer;
    const int status = exchange(out, 0, answer);
    if (status != 0)
        return status;
    if (!checkSync(answer))
        return Status::Failed;
    // Bytes left after the sync answer are only logged and do not change the result.
    for (const char byte : std::as_const(answer))
        qCDebug(coredllCategory).noquote() << "Byte received :" << hex(uint8_t(byte));
    return Status::Success;
}

int DebugCommand::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    const uint8_t commandCode = readCode(kind);
    if (commandCode == kNoCode)
        return Status::Failed;
    qCDebug(coredllCategory).noquote() << "Read (" << hex(address) << ") :" << length << "bytes";
    int status = memoryHeader(address, length, commandCode, kind);
    if (status != 0 || length == 0)
        return status;
    // m_protocol needs no check here: the header succeeds only if exchange() found one. A zero
    // length has already returned with the header's status.
    auto block = makeProtocolTransferBlock<uint8_t>(0, length);
    block->addRequest(kByteIn, kReadArgument);
    status = m_protocol->enqueue(block, true);
    if (status != 0)
        return status;
    const QByteArray data = block->getResponse();
    // A short reply would leave part of the caller's buffer as it was, taken for data.
    if (uint32_t(data.size()) < length)
        return Status::Failed;
    std::memcpy(buffer, data.constData(), length);
    return Status::Success;
}

int DebugCommand::writeMemory(uint8_t kind, uint32_t address, const QByteArray &data)
{
    const uint8_t commandCode = writeCode(kind);
    if (commandCode == kNoCode)
        return Status::Failed;
    int status = memoryHeader(address, uint32_t(data.size()), commandCode, kind);
    if (status != 0 || data.isEmpty())
        return status;
    QList<uint8_t> bytes;
    bytes.reserve(data.size());
    for (const char byte : data) {
        bytes.append(uint8_t(byte));
        qDebug().noquote() << hex(uint8_t(byte));
    }
    // The header's 16-bit length limit also bounds this block. Its result is the probe's transfer
    // status, the executive's sync answer having been checked with the header.
    auto block = makeProtocolTransferBlock<uint8_t>(0, uint32_t(data.size()));
    block->addRequest(kBlockWrite, kReadArgument, bytes);
    return m_protocol->enqueue(block, true);
}

int DebugCommand::eraseSector(uint32_t address)
{
    if (!rowsUsable())
        return Status::Failed;
    // The start of the row is sent, so any address inside a row erases that same row.
    const uint32_t aligned = alignToRow(address);
    qCDebug(coredllCategory).noquote() << "Erase Sector (" << hex(aligned) << ")";
    QByteArray out;
    out.append(char(code(EraseRow)));
    out.append(char(aligned & 0xFF));
    out.append(char((aligned >> 8) & 0xFF));
    if (m_addressBytes > 2)
        out.append(char((aligned >> 16) & 0xFF));
    QByteArray answer;
    const int status = exchange(out, 0, answer);
    if (status != 0)
        return status;
    // A silent executive has erased nothing.
    return checkSync(answer) ? Status::Success : Status::Failed;
}

// The array reference fixes the table at CodeCount entries, so the copy cannot run past either
// side.
void DebugCommand::setFamily(const uint8_t (&codes)[CodeCount], uint32_t addressBytes,
                             uint16_t breakpointWord)
{
    std::memcpy(m_codes, codes, sizeof m_codes);
    m_addressBytes = addressBytes;
    m_breakpointWord = breakpointWord;
    // The step is two bytes in address units: 2 at width 1, and 1 at width 2. A wider word gives
    // 0, which refreshRegisterState() takes as no PC correction.
    m_pcStep = 2 / m_wordWidth;
}

// A failed transfer is also reported as Failed here, not with the probe's own status. The size is
// compared after checkSync() has taken the sync byte off, so `count` leaves that byte out.
int DebugCommand::readPcAnswer(int count, QByteArray &answer)
{
    qCDebug(coredllCategory) << "Read PC";
    const int status = exchange(QByteArray(1, char(code(ReadPc))), count, answer);
    if (status != 0 || !checkSync(answer) || answer.size() != count)
        return Status::Failed;
    return Status::Success;
}

void DebugCommand::logPc(uint32_t pc) const
{
    qCDebug(coredllCategory).noquote() << "Current PC:" << hex(pc);
}

int DebugCommand::setPC(uint32_t pc)
{
    qCDebug(coredllCategory).noquote() << "Set PC:" << hex(pc);
    // The PC goes high byte first, the reverse of the memory header: 0x012345 is sent as 01 23 45
    // with three address bytes.
    QByteArray out;
    out.append(char(code(SetPcCommand)));
    if (m_addressBytes > 2)
        out.append(char((pc >> 16) & 0xFF));
    out.append(char((pc >> 8) & 0xFF));
    out.append(char(pc & 0xFF));
    QByteArray answer;
    return exchange(out, 0, answer);
}

int DebugCommand::readExecutiveVersion(uint8_t *major, uint8_t *minor)
{
    QByteArray answer;
    const int status = exchange(QByteArray(1, char(code(ReadVersion))), 2, answer);
    if (status != 0)
        return status;
    // The outputs are written only after a complete answer, so on failure the caller's values stay
    // as they were.
    if (!checkSync(answer) || answer.size() != 2)
        return Status::Failed;
    *major = uint8_t(answer.at(0));
    *minor = uint8_t(answer.at(1));
    qCInfo(coredllCategory) << "Major ID =" << *major << ", Minor ID =" << *minor;
    return Status::Success;
}

// The word arrives low byte first: 0x34 then 0x12 gives 0x34 + 256 * 0x12 = 0x1234. Unlike the
// version read, extra bytes are accepted.
int DebugCommand::queryWord(uint16_t *value)
{
    QByteArray answer;
    const int status = exchange(QByteArray(1, char(code(QueryBlock))), 2, answer);
    if (status != 0)
        return status;
    if (!checkSync(answer) || answer.size() < 2)
        return Status::Failed;
    *value = uint16_t(uint8_t(answer.at(0)) + 256 * uint8_t(answer.at(1)));
    return Status::Success;
}

void DebugCommand::configureIcsp(uint8_t instructionLength, uint8_t dataLength,
                                 uint16_t parameter1, uint16_t parameter2, uint8_t extra1,
                                 uint8_t extra2)
{
    if (!m_protocol)
        return;
    ProtocolConfigureIcsp configuration(instructionLength, dataLength, parameter1, parameter2,
                                        extra1, extra2);
    m_protocol->configure(configuration);
}

int DebugCommand::run(uint8_t flags)
{
    qCDebug(coredllCategory) << ((flags & kStepFlag) ? "Step" : "Run");
    QByteArray out;
    out.append(char(code(RunCommand)));
    out.append(char(flags));
    // Without the sync answer nothing runs.
    return sendChecked(out);
}

// The pins are read first because the last write needs the pin byte found at the start. The first
// failing step ends the sequence with its status. Success means only that the sequence went out;
// DebugInterfacePic8::halt() asks isHalted() afterwards.
int DebugCommand::halt()
{
    if (!m_protocol)
        return Status::Failed;
    uint8_t bit1 = 0;
    uint8_t bit0 = 0;
    uint8_t pinByte = 0;
    int status = m_protocol->readPins(bit1, bit0, pinByte);
    if (status != 0)
        return status;
    status = m_protocol->writePins(1, 1, 1, 1000);
    if (status != 0)
        return status;
    status = m_protocol->writePins(1, 1, 0, 1000);
    if (status != 0)
        return status;
    return m_protocol->writePins(1, pinByte, 0, 0);
}

// Only bit1 low together with bit0 high counts as halted; the other three combinations count as
// running. When the pins cannot be read, the caller's value is left alone.
int DebugCommand::isHalted(uint8_t *halted)
{
    if (!m_protocol)
        return Status::Failed;
    m_protocol->writePins(2, 2, 0, 0);
    uint8_t bit1 = 0;
    uint8_t bit0 = 0;
    uint8_t pinByte = 0;
    const int status = m_protocol->readPins(bit1, bit0, pinByte);
    if (status != 0)
        return status;
    *halted = (bit1 == 0 && bit0 == 1) ? 1 : 0;
    return Status::Success;
}

QByteArray DebugCommand::readSector(uint32_t address)
{
    if (!rowsUsable())
        return {};
    // A usable row has at least one address, so an empty result can only mean failure. The read
    // goes through the virtual readMemory(), so a family with its own flash read is served too.
    QByteArray row(int(m_eraseRowSize), char(0xFF));
    if (readMemory(alignToRow(address), reinterpret_cast<uint8_t *>(row.data()), m_eraseRowSize,
                   2)
        != 0)
        return {};
    return row;
}

// Only whole rows go through here: the erase takes the whole row, so anything shorter would
// lose the rest of it.
int DebugCommand::writeSector(uint32_t address, const QByteArray &data)
{
    if (!rowsUsable() || uint32_t(data.size()) != m_eraseRowSize)
        return Status::Failed;
    const uint32_t aligned = alignToRow(address);
    int status = eraseSector(aligned);
    if (status != 0)
        return status;
    qCDebug(coredllCategory).noquote()
            << "Write Sector (" << hex(address) << ")" << data.size() << "bytes";
    // With no write buffer size given, the whole row goes out in one write.
    const uint32_t chunk = m_writeBufferSize != 0 ? m_writeBufferSize : m_eraseRowSize;
    for (uint32_t offset = 0; offset < uint32_t(data.size()); offset += chunk) {
        // The offset counts image bytes and the address counts units: at width 2, the chunk at
        // offset 256 goes to aligned + 128. The chunk has to be a multiple of the width for that
        // division to be exact, and mid() shortens the last one if the row does not divide evenly.
        // On a failure the row is already erased and the earlier chunks are written.
        status = writeMemory(2, aligned + offset / m_wordWidth, data.mid(int(offset), int(chunk)));
        if (status != 0)
            return status;
    }
    return Status::Success;
}

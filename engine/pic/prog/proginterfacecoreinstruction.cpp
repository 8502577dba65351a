/*
 * Programs a PIC18 by queueing core instructions and table commands in one shared transfer,
 * m_transfer, which flushQueue sends. The building blocks only append requests and raise
 * m_pending; the operations combine them and mostly flush at their end, though the block write and
 * the erases below eraseChip leave that to their caller. The bits set in EECON1 and the table
 * pointer persist between operations, so the order of selection, address and write matters. Word
 * reads use a transfer block of their own.
 */
#include "pic/prog/proginterfacecoreinstruction.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferblock.h"
#include "link/protocol/targetprotocol.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
// Data goes to the part as it is: no start bit, 16 bits a unit.
constexpr uint32_t kFrameShift = 0;
constexpr uint8_t kTransferWidth = 2;
constexpr uint32_t kPostWriteWaitUs = 1000;
constexpr uint32_t kEepromWriteMs = 4;
// EECON1 bits.
constexpr int kRd = 0;
constexpr int kWr = 1;
constexpr int kWren = 2;
constexpr int kFree = 4;
constexpr int kCfgs = 6;
constexpr int kEepgd = 7;
// The erase-control registers of the bulk erase.
constexpr uint32_t kEraseControlLow = 0x3C0004;
constexpr uint32_t kEraseControlHigh = 0x3C0005;

// The bytes at odd positions: a table read leaves its byte in byte 1 of the item.
QByteArray oddBytes(const QByteArray &reply)
{
    // Starting at 1 and stepping by 2, a reply of six bytes gives bytes 1, 3 and 5; an unpaired
    // last byte is dropped.
    QByteArray bytes;
    bytes.reserve(reply.size() / 2);
    for (int i = 1; i < reply.size(); i += 2)
        bytes.append(reply.at(i));
    return bytes;
}
} // namespace

ProgInterfaceCoreInstruction::ProgInterfaceCoreInstruction(PicDeviceInfo *deviceInfo,
                                                           QObject *parent)
    : ProgrammingInterfacePic8(deviceInfo, parent)
    , m_transfer(makeProtocolTransfer1(kFrameShift, kTransferWidth))
{
    const PicCommandSet *commands = deviceInfo->getCommandSet();
    m_bulkEraseOption
            = uint16_t(commands->getBulkEraseOption(QStringLiteral("eraseBulkChipErase")));
    // The clamp to zero keeps a negative timing from turning into a huge unsigned wait.
    m_bulkEraseTime = uint32_t(qMax(0, commands->getTiming(QStringLiteral("eraseBulk"))));
    m_rowEraseTime = uint32_t(qMax(0, commands->getTiming(QStringLiteral("eraseRow"))));
    m_eeadrl = commands->getRegisterAddress(QStringLiteral("EEADRL"));
    m_eecon1 = commands->getRegisterAddress(QStringLiteral("EECON1"));
    m_eedata = commands->getRegisterAddress(QStringLiteral("EEDATA"));
}

QList<int> ProgInterfaceCoreInstruction::requiredCommands() const
{
    return {CoreInstruction, ShiftOutLatch,       TableReadIncrement,
            TableWrite,      TableWriteIncrement, TableWriteIncrementStart,
            TableWriteStart};
}

uint8_t ProgInterfaceCoreInstruction::code(int number) const
{
    return m_deviceInfo->getCommandSet()->getCommand(number).value;
}

const MemorySection *ProgInterfaceCoreInstruction::section(MemoryTypes type) const
{
    return m_deviceInfo->getMemoryDescriptor()->getSector(type);
}

uint32_t ProgInterfaceCoreInstruction::sectionStart(MemoryTypes type) const
{
    const MemorySection *found = section(type);
    // A missing section also gives 0, which looks like a section starting at 0. Where the
    // difference matters, test section() first, as writeBuffer does for CONFIG.
    return found ? found->getStartAddress() : 0;
}

void ProgInterfaceCoreInstruction::configureProtocol()
{
    ProtocolConfigureIcsp configuration(4, 16, 4, 7, 0, 0);
    m_protocol->configure(configuration);
}

// ---- building blocks -----------------------------------------------------------------------

void ProgInterfaceCoreInstruction::addInstruction(uint16_t word)
{
    m_transfer->addRequest(kCommandData, code(CoreInstruction), word);
    // Without this flag flushQueue returns at once and sends nothing, so whatever adds a request
    // must set it.
    m_pending = true;
}

void ProgInterfaceCoreInstruction::addWait(uint32_t milliseconds)
{
    m_transfer->addRequest(kWait, 0, milliseconds * 1000);
    m_pending = true;
}

void ProgInterfaceCoreInstruction::addHold(uint32_t milliseconds)
{
    m_transfer->addRequest(kProgrammingHold, 0, milliseconds * 1000);
    m_pending = true;
}

void ProgInterfaceCoreInstruction::addPostWriteWait()
{
    m_transfer->addRequest(kWait, 0, kPostWriteWaitUs);
    m_pending = true;
}

void ProgInterfaceCoreInstruction::addNops(int count)
{
    for (int i = 0; i < count; ++i)
        addInstruction(kNop);
}

void ProgInterfaceCoreInstruction::setTablePointer(uint32_t address)
{
    // Each byte goes through W, whose old content is lost. For 0x3C0005 the words are 0x0E3C,
    // 0x6EF8, 0x0E00, 0x6EF7, 0x0E05, 0x6EF6.
    addInstruction(movlw(uint8_t((address >> 16) & 0xFF)));
    addInstruction(movwf(kTblptrU));
    addInstruction(movlw(uint8_t((address >> 8) & 0xFF)));
    addInstruction(movwf(kTblptrH));
    addInstruction(movlw(uint8_t(address & 0xFF)));
    addInstruction(movwf(kTblptrL));
    // This copy follows explicit loads only; table writes with post-increment move the part's
    // pointer but not this value.
    m_tablePointer = address;
}

void ProgInterfaceCoreInstruction::tableWriteAt(uint32_t address, uint16_t word)
{
    setTablePointer(address);
    m_transfer->addRequest(kCommandData, code(TableWrite), word);
    m_pending = true;
}

void ProgInterfaceCoreInstruction::addTableWrite(uint16_t word, bool postIncrement,
                                                 bool startProgramming)
{
    int command = TableWrite;
    if (postIncrement)
        command = startProgramming ? TableWriteIncrementStart : TableWriteIncrement;
    else if (startProgramming)
        command = TableWriteStart;
    m_transfer->addRequest(kCommandData, code(command), word);
    m_pending = true;
}

void ProgInterfaceCoreInstruction::addBlockTableWrites(const QList<uint16_t> &block)
{
    // Only the last word carries the start command: a block of 32 words becomes 31 plain latch
    // loads and one that also starts programming. All of them step the pointer, which ends up just
    // behind the block.
    for (int i = 0; i < block.size(); ++i)
        addTableWrite(block.at(i), true, i == block.size() - 1);
}

void ProgInterfaceCoreInstruction::selectConfigurationSpace()
{
    // These bits stay set in the part until changed; setAddress clears CFGS again to return to
    // program memory.
    addInstruction(bsf(m_eecon1, kEepgd));
    addInstruction(bsf(m_eecon1, kCfgs));
    addInstruction(bsf(m_eecon1, kWren));
}

void ProgInterfaceCoreInstruction::selectDataEeprom()
{
    addInstruction(bcf(m_eecon1, kEepgd));
    addInstruction(bcf(m_eecon1, kCfgs));
}

void ProgInterfaceCoreInstruction::enableWrites()
{
    addInstruction(bsf(m_eecon1, kWren));
}

void ProgInterfaceCoreInstruction::setEepromAddress(uint32_t address)
{
    // The high byte goes to the register right after EEADRL: address 0x0123 puts 0x23 in EEADRL
    // and 0x01 in the next one. W is overwritten.
    addInstruction(movlw(uint8_t(address & 0xFF)));
    addInstruction(movwf(m_eeadrl));
    addInstruction(movlw(uint8_t((address >> 8) & 0xFF)));
    addInstruction(movwf(uint8_t(m_eeadrl + 1)));
}

void ProgInterfaceCoreInstruction::addEepromRead()
{
    // The byte travels from EEDATA through W into the table latch, because the shift-out command
    // reads only that latch. The address must have been set before.
    addInstruction(bsf(m_eecon1, kRd));
    addInstruction(movfToW(m_eedata));
    addInstruction(movwf(kTablat));
    addInstruction(kNop);
    m_transfer->addRequest(kCommandRead, code(ShiftOutLatch), 0);
}

// ---- operations ----------------------------------------------------------------------------

int ProgInterfaceCoreInstruction::flushQueue(QByteArray *reply)
{
    if (!m_pending) {
        if (reply)
            reply->clear();
        return 0;
    }
    // Cleared before sending, so a failed flush also leaves nothing marked as waiting.
    m_pending = false;
    int status = Status::Failed;
    try {
        m_protocol->enqueue(m_transfer, false);
        status = m_protocol->execute();
    } catch (const DapException &) {
        status = Status::Failed;
    }
    // Fetched before a failure replaces the transfer, so the caller still gets the part of the
    // reply that arrived.
    const QByteArray data = m_transfer->getResponse();
    if (reply)
        *reply = data;
    if (status != 0) {
        // What the failed exchange did not carry must not travel with the next one.
        m_transfer = makeProtocolTransfer1(kFrameShift, kTransferWidth);
        m_protocol->clearQueue();
    }
    return status;
}

int ProgInterfaceCoreInstruction::setAddress(uint32_t address)
{
    // Selects program memory (EEPGD set, CFGS clear) with writes enabled. The flush at the end
    // also sends whatever was queued earlier, so this call can carry older work and report its
    // failure.
    addInstruction(bsf(m_eecon1, kEepgd));
    addInstruction(bcf(m_eecon1, kCfgs));
    addInstruction(bsf(m_eecon1, kWren));
    setTablePointer(address);
    return flushQueue();
}

QByteArray ProgInterfaceCoreInstruction::readWords(uint32_t byteCount)
{
    if (byteCount == 0)
        return {};
    // Each byte wanted takes one 16-bit item, so 64 bytes come back as a reply of 128. This block
    // bypasses m_transfer: a pointer set-up still pending there must be flushed first, as
    // setAddress does.
    auto block = makeProtocolTransferBlock<uint16_t>(kFrameShift, byteCount);
    block->addRequest(kCommandRead, code(TableReadIncrement));
    m_protocol->enqueue(block, false);
    // A reply that came short still hands back the bytes it holds: the caller sees the length.
    m_protocol->execute();
    return oddBytes(block->getResponse()).left(int(byteCount));
}

QByteArray ProgInterfaceCoreInstruction::readBytes(uint32_t address, uint32_t length)
{
    if (length == 0)
        return {};
    selectDataEeprom();
    // Each byte gets its own address load and read, and all of them go out in a single flush,
    // whose reply holds one two-byte item per byte.
    for (uint32_t i = 0; i < length; ++i) {
        setEepromAddress(address + i);
        addEepromRead();
    }
    QByteArray reply;
    const int status = flushQueue(&reply);
    addProgress(length);
    Q_UNUSED(status);
    // A failed exchange hands back what did come: the caller sees it is short.
    return oddBytes(reply);
}

int ProgInterfaceCoreInstruction::readEeprom(MemoryBuffer *buffer)
{
    const uint32_t length = uint32_t(buffer->getData().size());
    const QByteArray data = readBytes(buffer->getStartAddress(), length);
    // Only the bytes that arrived are replaced and the buffer keeps its size: if 100 of 256 come
    // back, the last 156 keep their old values and the result is ReadFailed.
    buffer->getData().replace(0, qMin(int(data.size()), int(length)), data.left(int(length)));
    return uint32_t(data.size()) < length ? int(Status::ReadFailed) : 0;
}

int ProgInterfaceCoreInstruction::bulkErase()
{
    // The option's high byte fills both halves of its word: an option of 0x1234 writes 0x1212 at
    // 0x3C0005, then 0x0034 at 0x3C0004. All of this is only queued; eraseChip flushes it.
    const uint16_t high = m_bulkEraseOption >> 8;
    tableWriteAt(kEraseControlHigh, uint16_t(high << 8 | high));
    tableWriteAt(kEraseControlLow, m_bulkEraseOption & 0xFF);
    addNops(2);
    addWait(m_bulkEraseTime);
    return 0;
}

int ProgInterfaceCoreInstruction::eraseRow(uint32_t address)
{
    enableWrites();
    // Any address inside the row will do. EEPGD and CFGS are not touched here, so the memory
    // selected last is the one the erase applies to.
    setTablePointer(alignToEraseRow(address));
    addInstruction(bsf(m_eecon1, kWren));
    addInstruction(bsf(m_eecon1, kFree));
    // WR starts the erase and must come after WREN and FREE; the NOPs and the wait then give it
    // time before the next queued request.
    addInstruction(bsf(m_eecon1, kWr));
    addNops(2);
    addWait(m_rowEraseTime);
    return 0;
}

const MemorySection *ProgInterfaceCoreInstruction::executiveArea() const
{
    const MemorySection *area = section(DBG_EXEC);
    const MemorySection *code = section(CODE);
    // An executive inside program memory is cleared by the bulk erase; its jump is not.
    if (area && code && area->getStartAddress() < code->getSize() && section(DBG_JUMP))
        area = section(DBG_JUMP);
    return area;
}

int ProgInterfaceCoreInstruction::eraseSection(uint32_t sectionType)
{
    Q_UNUSED(sectionType);
    const MemorySection *area = executiveArea();
    if (!area)
        return 0;
    if (!hasSizes(false, true, "eraseSection"))
        return Status::SectorEraseFailed;
    // The part of the first row ahead of the area counts too. With rows of 64 and an area of 64
    // bytes starting 32 into a row, remaining is 96, so two rows are erased; the bare size would
    // give one.
    uint32_t remaining = area->getStartAddress() % m_eraseRowSize + area->getSize();
    if (remaining == 0)
        return 0;
    uint32_t address = area->getStartAddress();
    while (true) {
        eraseRow(address);
        // The row size is in bytes, while addresses advance by wordWidth() bytes each.
        address += m_eraseRowSize / wordWidth();
        // Testing before subtracting keeps the unsigned count from wrapping below zero on the last
        // row.
        if (remaining <= m_eraseRowSize)
            break;
        remaining -= m_eraseRowSize;
    }
    return 0;
}

int ProgInterfaceCoreInstruction::eraseChip()
{
    // A row erase with no row size would never end: fail before anything is sent.
    if (executiveArea() && !hasSizes(false, true, "eraseChip"))
        return Status::MassEraseFailed;
    // In this class both calls only queue, so the flush sends them as one exchange and its status
    // stands for the whole erase.
    bulkErase();
    eraseSection(DBG_EXEC);
    return flushQueue();
}

int ProgInterfaceCoreInstruction::writeBlock(const QList<uint16_t> &block)
{
    if (isWordListEmpty(block)) {
        // A skipped block loads no latches, so the part's pointer stays behind; the next block
        // must have its address set explicitly.
        m_reloadAddress = true;
        return 0;
    }
    addBlockTableWrites(block);
    addHold(m_programmingTime);
    addPostWriteWait();
    // The post-increments have left the pointer at the following block, so it needs no new load.
    m_reloadAddress = false;
    return 0;
}

int ProgInterfaceCoreInstruction::writeWords(MemoryBuffer *buffer)
{
    const QList<uint16_t> words = bytesToWords(buffer->getData());
    setTablePointer(buffer->getStartAddress());
    for (const uint16_t word : words) {
        // Each word is programmed by itself, without post-increment; the pointer is then reloaded
        // two bytes on from m_tablePointer, for example from 0x200000 to 0x200002.
        addTableWrite(word, false, true);
        addHold(m_programmingTime);
        setTablePointer(m_tablePointer + 2);
    }
    const int status = flushQueue();
    if (status == 0)
        addProgress(2 * uint32_t(buffer->getData().size()));
    return status;
}

int ProgInterfaceCoreInstruction::writeUserId(MemoryBuffer *buffer)
{
    return writeWords(buffer);
}

// Each configuration byte is written on its own address: the part takes the word's low byte at
// an even address and its high byte at an odd one.
int ProgInterfaceCoreInstruction::writeConfig(MemoryBuffer *buffer)
{
    // The start comes from the memory map, not from the buffer's own start address.
    uint32_t address = sectionStart(CONFIG);
    const QList<uint16_t> words = bytesToWords(buffer->getData());
    selectConfigurationSpace();
    for (const uint16_t word : words) {
        for (uint32_t offset = 0; offset < 2; ++offset) {
            // The whole word is sent both times: 0x1234 at 0x300000 leaves 0x34 there and, on the
            // second pass, 0x12 at 0x300001.
            setTablePointer(address + offset);
            addTableWrite(word, false, true);
            addHold(m_configurationTime);
            addPostWriteWait();
        }
        address += 2;
    }
    const int status = flushQueue();
    if (status == 0)
        addProgress(uint32_t(buffer->getData().size()));
    return status;
}

int ProgInterfaceCoreInstruction::writeEeprom(const QByteArray &data)
{
    uint32_t address = sectionStart(DATA);
    selectDataEeprom();
    for (const char byte : data) {
        // An erased byte is left as the part holds it.
        if (uint8_t(byte) != 0xFF) {
            setEepromAddress(address);
            addInstruction(movlw(uint8_t(byte)));
            addInstruction(movwf(m_eedata));
            addInstruction(bsf(m_eecon1, kWren));
            addInstruction(bsf(m_eecon1, kWr));
            addNops(4);
            addWait(kEepromWriteMs);
            // Writes are disabled again after each byte, so a later operation has to set WREN
            // itself, as setAddress and eraseRow do.
            addInstruction(bcf(m_eecon1, kWren));
        }
        // Skipped bytes still use up an address: 0x11, 0xFF, 0x22 from address 0 are written at 0
        // and 2 only.
        ++address;
    }
    const int status = flushQueue();
    addProgress(uint32_t(data.size()));
    return status;
}

int ProgInterfaceCoreInstruction::writeBuffer(MemoryBuffer *buffer, bool jumpArea)
{
    if (!hasSizes(true, true, "writeBuffer"))
        return Status::DebugExecutiveProgramFailed;
    const uint32_t areaStart = sectionStart(jumpArea ? DBG_JUMP : DBG_EXEC);
    QList<uint16_t> words = bytesToWords(buffer->getData());
    // Forces the first pass of the loop to load the table pointer.
    m_reloadAddress = true;
    if (section(CONFIG) && areaStart >= sectionStart(CONFIG))
        selectConfigurationSpace();
    uint32_t address = buffer->getStartAddress();
    int status = 0;
    while (status == 0 && !isWordListEmpty(words)) {
        if (m_reloadAddress)
            setTablePointer(address);
        if (isWriteBufferStart(address)) {
            const QList<uint16_t> block = nextWriteBlock(words);
            // Only queued; a failure on the wire appears in the final flush. A blank block asks
            // for the pointer to be reloaded on the next pass.
            writeBlock(block);
            address += uint32_t(block.size()) * 2 / wordWidth();
        } else {
            // Bytes left up to the end of the write buffer. With a 64-byte buffer, wordWidth() of
            // 1 and address 0x7010, that is 64 - 16 = 48 bytes, or 24 words, and the next address
            // is the aligned 0x7040.
            const uint32_t bytes
                    = m_writeBufferSize - wordWidth() * (address - alignToWriteBuffer(address));
            const QList<uint16_t> part = words.mid(0, int(bytes / 2));
            status = writeIntoRow(wordsToBytes(part), address);
            if (status == 0) {
                words.remove(0, part.size());
                address += bytes / wordWidth();
                m_reloadAddress = true;
            }
        }
    }
    // Runs even after a failed part row, so queued requests do not linger into the next operation;
    // the earlier failure takes precedence in the result.
    const int flushed = flushQueue();
    if (status == 0 && flushed == 0)
        addProgress(uint32_t(buffer->getData().size()));
    return status != 0 ? status : flushed;
}

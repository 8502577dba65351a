/*
 * Programs a PIC by turning each operation into numbered commands whose codes and times come from
 * the device's command set. Methods fill a transfer or a block with requests and queue it on
 * m_protocol; the part sees them, in queue order, when execute() or flushQueue() runs the queue.
 * The order of calls therefore matters: the address is queued first, then the loads, programming
 * and increments that rely on the pointer it leaves. Virtual steps such as setAddress and
 * bulkErase are replaced by derived command sets, and the longer sequences here run through them.
 */
#include "pic/prog/proginterfacecommand.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/datatype24.h"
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
// The probe puts a start bit in front of every data word of this family.
constexpr uint32_t kFrameShift = 1;
// The load configuration command carries a dummy data word.
constexpr uint16_t kLoadConfigurationData = 0x3FFF;
// Addresses the bulk erase of a debug-executive area clears from its start on.
constexpr uint32_t kExecutiveEraseStep = 224;
} // namespace

ProgInterfaceCommand::ProgInterfaceCommand(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgrammingInterfacePic8(deviceInfo, parent)
    , m_writeBufferFailure(Status::DebugExecutiveProgramFailed)
{ }

QList<int> ProgInterfaceCommand::requiredCommands() const
{
    return {LoadData,  ReadData, Increment,         BeginProgramming,
            BulkErase, RowErase, LoadConfiguration, ResetAddress};
}

uint8_t ProgInterfaceCommand::code(int number) const
{
    return m_deviceInfo->getCommandSet()->getCommand(number).value;
}

uint32_t ProgInterfaceCommand::timeout(int number) const
{
    return m_deviceInfo->getCommandSet()->getCommand(number).timeout;
}

QSharedPointer<ProtocolTransfer1> ProgInterfaceCommand::newTransfer() const
{
    return makeProtocolTransfer1(kFrameShift, m_transferWidth);
}

int ProgInterfaceCommand::queue(const QSharedPointer<ProtocolTransfer1> &transfer)
{
    return m_protocol->enqueue(transfer, false);
}

// Runs the whole queue, not just this transfer, so a failure reported here may come from an
// address step or a command queued earlier.
int ProgInterfaceCommand::execute(const QSharedPointer<ProtocolTransfer1> &transfer)
{
    m_protocol->enqueue(transfer, false);
    return m_protocol->execute();
}

const MemorySection *ProgInterfaceCommand::section(MemoryTypes type) const
{
    return m_deviceInfo->getMemoryDescriptor()->getSector(type);
}

uint32_t ProgInterfaceCommand::sectionStart(MemoryTypes type) const
{
    const MemorySection *found = section(type);
    return found ? found->getStartAddress() : 0;
}

bool ProgInterfaceCommand::inSection(MemoryTypes type, uint32_t address) const
{
    return m_deviceInfo->getMemoryDescriptor()->isAddressInSector(type, address);
}

// Converts bytes to addresses: 512 bytes at 2 bytes per address give 256. The lower bound of 1
// keeps a map entry with 0 bytes per address from dividing by zero.
uint32_t ProgInterfaceCommand::sectionAddresses(MemoryTypes type) const
{
    const MemorySection *found = section(type);
    return found ? found->getSize() / qMax<uint32_t>(1, found->getBytesPerAddress()) : 0;
}

uint8_t ProgInterfaceCommand::commandByte(uint8_t command)
{
    return command;
}

uint32_t ProgInterfaceCommand::wordToByteAddress(uint32_t address)
{
    return address * 2;
}

// Halves the byte address and keeps 14 bits, so word addresses wrap at 0x4000: byte address
// 0x10002 becomes 0x8001 and then 0x0001.
uint16_t ProgInterfaceCommand::byteToWordAddress(uint32_t address)
{
    return uint16_t((address >> 1) & 0x3FFF);
}

int ProgInterfaceCommand::resetAddress()
{
    auto transfer = newTransfer();
    transfer->addRequest(kCommand, code(ResetAddress), 0);
    return queue(transfer);
}

void ProgInterfaceCommand::loadConfiguration()
{
    auto transfer = newTransfer();
    transfer->addRequest(kCommandData, code(LoadConfiguration), kLoadConfigurationData);
    queue(transfer);
}

void ProgInterfaceCommand::queueIncrements(uint32_t count)
{
    if (count == 0)
        return;
    auto block = makeProtocolTransferBlock<DataType24>(0, count);
    block->addRequest(kCommand, code(Increment));
    m_protocol->enqueue(block, false);
}

void ProgInterfaceCommand::configureEightBitCommands()
{
    ProtocolConfigureIcsp configuration(8, 24, 4, 7, 1, 0);
    m_protocol->configure(configuration);
}

// The width is fixed at 3, whatever m_transferWidth holds, because an address may need more than
// 16 bits.
int ProgInterfaceCommand::queueLoadPc(uint32_t address)
{
    auto transfer = makeProtocolTransfer1(kFrameShift, 3);
    transfer->addRequest(kCommandData, code(LoadPc), address);
    return queue(transfer);
}

void ProgInterfaceCommand::addLoadData(ProtocolTransfer1 &transfer, uint16_t word)
{
    transfer.addRequest(kCommandData, code(LoadData), word);
}

// The pointer moves between words but not after the last, so it still stands in the block when
// programming begins. Words A, B, C give load A, increment, load B, increment, load C; writeBlock
// adds the third increment after programming. The list is taken by value because takeLast shortens
// it.
void ProgInterfaceCommand::addBlockLoads(ProtocolTransfer1 &transfer, QList<uint16_t> block)
{
    if (block.isEmpty())
        return;
    const uint16_t last = block.takeLast();
    for (const uint16_t word : std::as_const(block)) {
        transfer.addRequest(kCommandData, code(LoadData), word);
        transfer.addRequest(kCommand, code(Increment), 0);
    }
    transfer.addRequest(kCommandData, code(LoadData), last);
}

void ProgInterfaceCommand::addBeginProgramming(ProtocolTransfer1 &transfer)
{
    transfer.addRequest(kCommand, code(BeginProgramming), 0);
    transfer.addRequest(kWait, 0, timeout(BeginProgramming));
}

// An erased word needs no programming and saves its wait. The caller still has to queue the
// increment, or the following words would land one address too low.
void ProgInterfaceCommand::addWordProgramming(ProtocolTransfer1 &transfer, uint16_t word)
{
    if (word == emptyWordAt(0))
        return;
    addLoadData(transfer, word);
    addBeginProgramming(transfer);
}

bool ProgInterfaceCommand::isExecutiveAboveUserId()
{
    return section(DBG_EXEC) && section(USER_ID) && sectionStart(DBG_EXEC) > sectionStart(USER_ID);
}

// Does nothing unless the executive area lies above the user IDs, which lets eraseSection and
// writeBuffer call it without a test of their own.
void ProgInterfaceCommand::queueExecutiveAccess()
{
    if (!isExecutiveAboveUserId())
        return;
    // The access word goes without the start bit.
    auto transfer = makeProtocolTransfer1(0, m_transferWidth);
    transfer->addRequest(kCommandData, m_accessCommand, m_accessWord);
    queue(transfer);
}

// Nothing is executed: the steps reach the part with the next execution of the queue.
int ProgInterfaceCommand::setAddress(uint32_t address)
{
    // Program memory counts from its own start, everything else from the user ID start. With user
    // IDs at 0x8000, address 0x8007 takes a configuration load and 7 increments.
    uint32_t base = 0;
    if (inSection(CODE, address)) {
        resetAddress();
        base = sectionStart(CODE);
    } else {
        loadConfiguration();
        base = sectionStart(USER_ID);
    }
    // The unsigned subtraction below would wrap to a huge increment count. The pointer command is
    // already queued at this point and stays queued.
    if (address < base) {
        qCWarning(coreWarningCategory,
                  "Address 0x%X lies below 0x%X, where the part's pointer starts", address, base);
        return Status::Failed;
    }
    queueIncrements(address - base);
    return 0;
}

int ProgInterfaceCommand::bulkErase()
{
    auto transfer = newTransfer();
    transfer->addRequest(kCommand, code(BulkErase), 0);
    transfer->addRequest(kWait, 0, timeout(BulkErase));
    return execute(transfer);
}

int ProgInterfaceCommand::eraseRow(uint32_t address)
{
    setAddress(address);
    auto transfer = newTransfer();
    transfer->addRequest(kCommand, code(RowErase), 0);
    transfer->addRequest(kWait, 0, timeout(RowErase));
    return execute(transfer);
}

// Bulk erases from the configuration space, then erases the data memory and the debug executive's
// area if the map has them. Each step sets its own pointer, and the first failure ends the
// sequence.
int ProgInterfaceCommand::eraseChip()
{
    resetAddress();
    loadConfiguration();
    // The part erases with its pointer in the configuration space.
    int status = bulkErase();
    if (status != 0)
        return status;
    if (section(DATA)) {
        status = eraseDataMemory();
        if (status != 0)
            return status;
    }
    if (sectionAddresses(DBG_EXEC) != 0)
        return eraseSection(DBG_EXEC);
    return status;
}

int ProgInterfaceCommand::eraseDataMemory()
{
    setAddress(sectionStart(DATA));
    return bulkErase();
}

// The debug executive's area, whatever section type is asked for.
int ProgInterfaceCommand::eraseSection(uint32_t sectionType)
{
    Q_UNUSED(sectionType);
    setAddress(sectionStart(DBG_EXEC));
    queueExecutiveAccess();
    const int status = bulkErase();
    if (status != 0)
        return status;
    // The second erase counts on the pointer still standing at the section start, so it begins 224
    // addresses further on. The access word is queued afresh before each erase.
    queueIncrements(kExecutiveEraseStep);
    queueExecutiveAccess();
    return bulkErase();
}

QByteArray ProgInterfaceCommand::readWords(uint32_t byteCount)
{
    if (byteCount == 0)
        return {};
    // An odd byte count rounds up to a whole word: 5 bytes read 3 words. Each pass reads a word
    // and then increments, so a further call continues where this one ended.
    auto block = makeProtocolTransferBlock<DataType24>(kFrameShift,
                                                       (byteCount >> 1) + (byteCount & 1));
    block->addRequest(kCommandRead, code(ReadData));
    block->addRequest(kCommand, code(Increment));
    m_protocol->enqueue(block, false);
    m_protocol->execute();
    if (block->getStatus() != 0)
        return {};
    const QByteArray reply = block->getResponse();
    const uint32_t empty = m_deviceInfo->getMemoryDescriptor()->getEmptyWord();
    QByteArray bytes;
    bytes.reserve(reply.size() / 3 * 2);
    // Each word arrives as three bytes, low byte first, and leaves as two. The mask drops bits
    // beyond the word: FF FF 00 with an empty word of 0x3FFF becomes 0x3FFF, stored as FF 3F.
    for (int i = 0; i + 3 <= reply.size(); i += 3) {
        const uint32_t value = uint8_t(reply.at(i)) | uint8_t(reply.at(i + 1)) << 8
                | uint8_t(reply.at(i + 2)) << 16;
        const uint32_t word = value & empty;
        bytes.append(char(word & 0xFF));
        bytes.append(char((word >> 8) & 0xFF));
    }
    return bytes;
}

QByteArray ProgInterfaceCommand::readBytes(uint32_t address, uint32_t length)
{
    if (wordWidth() != 1)
        return readRange(address, length);
    // Byte-addressed parts read one byte per word.
    const QByteArray words = readRange(address, 2 * length);
    // For three bytes wanted, six are read and those at 0, 2 and 4 are kept.
    QByteArray bytes;
    bytes.reserve(int(length));
    for (int i = 0; i < words.size() && uint32_t(bytes.size()) < length; i += 2)
        bytes.append(words.at(i));
    return bytes;
}

// The bytes that did arrive are copied even when the read falls short; the buffer keeps its size
// and its old tail, and the answer is ReadFailed.
int ProgInterfaceCommand::readEeprom(MemoryBuffer *buffer)
{
    const uint32_t length = uint32_t(buffer->getData().size());
    const QByteArray data = readBytes(buffer->getStartAddress(), length);
    buffer->getData().replace(0, qMin(int(data.size()), int(length)), data.left(int(length)));
    return uint32_t(data.size()) < length ? int(Status::ReadFailed) : 0;
}

// The transfer is created first but queued only by execute(), after the steps of setAddress. The
// increment follows every word, programmed or skipped, which keeps word n at the start address
// plus n.
int ProgInterfaceCommand::writeWords(MemoryBuffer *buffer)
{
    const QList<uint16_t> words = bytesToWords(buffer->getData());
    auto transfer = newTransfer();
    setAddress(buffer->getStartAddress());
    for (const uint16_t word : words) {
        addWordProgramming(*transfer, word);
        transfer->addRequest(kCommand, code(Increment), 0);
    }
    const int status = execute(transfer);
    if (status == 0)
        addProgress(2 * uint32_t(buffer->getData().size()));
    return status;
}

int ProgInterfaceCommand::writeConfig(MemoryBuffer *buffer)
{
    return writeWords(buffer);
}

int ProgInterfaceCommand::writeUserId(MemoryBuffer *buffer)
{
    return writeWords(buffer);
}

int ProgInterfaceCommand::writeEeprom(const QByteArray &data)
{
    const QList<uint16_t> words = bytesToWords(data);
    auto transfer = newTransfer();
    setAddress(sectionStart(DATA));
    for (const uint16_t word : words) {
        // Byte-wide cells take the low byte first: 0x2211 programs 0x11, moves on, then programs
        // 0x22.
        if (wordWidth() == 1) {
            addWordProgramming(*transfer, word & 0xFF);
            transfer->addRequest(kCommand, code(Increment), 0);
            addWordProgramming(*transfer, word >> 8);
        } else {
            addWordProgramming(*transfer, word);
        }
        transfer->addRequest(kCommand, code(Increment), 0);
    }
    const int status = execute(transfer);
    if (status == 0)
        addProgress(uint32_t(data.size()));
    return status;
}

// Queued without executing; writeBuffer flushes after its last block. The closing increment puts
// the pointer on the next block's first word.
int ProgInterfaceCommand::writeBlock(const QList<uint16_t> &block)
{
    auto transfer = newTransfer();
    addBlockLoads(*transfer, block);
    addBeginProgramming(*transfer);
    transfer->addRequest(kCommand, code(Increment), 0);
    return queue(transfer);
}

int ProgInterfaceCommand::writeBuffer(MemoryBuffer *buffer, bool jumpArea)
{
    Q_UNUSED(jumpArea);
    if (!hasSizes(true, false, "writeBuffer"))
        return m_writeBufferFailure;
    try {
        QList<uint16_t> words = bytesToWords(buffer->getData());
        setAddress(buffer->getStartAddress());
        int status = 0;
        // Blocks of erased words are written too: the area was just erased.
        while (!words.isEmpty() && status == 0) {
            queueExecutiveAccess();
            status = writeBlock(nextWriteBlock(words));
        }
        const int flushed = flushQueue();
        if (flushed == 0)
            addProgress(uint32_t(buffer->getData().size()));
        return status != 0 ? status : flushed;
    } catch (const DapException &) {
        // Drops what is still queued, so that the next operation does not send leftovers of this
        // one.
        m_protocol->clearQueue();
        return m_writeBufferFailure;
    }
}

int ProgInterfaceCommand::flushQueue(QByteArray *reply)
{
    Q_UNUSED(reply);
    return m_protocol->execute();
}

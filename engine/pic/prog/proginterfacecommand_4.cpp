/*
 * Programs with a directly loaded pointer and, in the writes defined here, a program command that
 * carries its data, so they need no separate load and no increment. bulkErase, eraseSection,
 * eraseRow, writeBlock and writeUserId only queue, and errors of the part's side show at the next
 * execution; eraseChip, writeBytes and writeBuffer run the queue themselves. In the debug
 * executive's area an access request goes in front of every word written and every row erased.
 */
#include "pic/prog/proginterfacecommand_4.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "base/memorybuffer.h"
#include "base/statustable.h"

namespace {
// The bulk erase's data selects every region.
constexpr uint32_t kEraseEverything = 0x0F;
// Addresses between two row erases of the debug executive's area.
constexpr uint32_t kExecutiveRow = 256;
constexpr uint8_t kAccessCommand = 196;
constexpr uint16_t kAccessWord = 0x2B59;
} // namespace

ProgInterfaceCommand_4::ProgInterfaceCommand_4(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgInterfaceCommand(deviceInfo, parent)
{
    m_transferWidth = 3;
}

QList<int> ProgInterfaceCommand_4::requiredCommands() const
{
    return {LoadData, ReadData, Increment, BeginProgramming, BulkErase, RowErase, LoadPc};
}

void ProgInterfaceCommand_4::configureProtocol()
{
    configureEightBitCommands();
}

int ProgInterfaceCommand_4::setAddress(uint32_t address)
{
    return queueLoadPc(address);
}

void ProgInterfaceCommand_4::addExecutiveAccess(ProtocolTransfer1 &transfer)
{
    transfer.addRequest(kCommandData, kAccessCommand, kAccessWord);
}

// Unlike the base version, this queues the access word with the start bit and without asking where
// the executive area lies.
void ProgInterfaceCommand_4::queueExecutiveAccess()
{
    auto transfer = makeProtocolTransfer1(1, 3);
    addExecutiveAccess(*transfer);
    queue(transfer);
}

// The region mask in the data decides what is erased, so no address is set first.
int ProgInterfaceCommand_4::bulkErase()
{
    auto transfer = makeProtocolTransfer1(1, 3);
    transfer->addRequest(kCommandData, code(BulkErase), kEraseEverything);
    transfer->addRequest(kWait, 0, timeout(BulkErase));
    return queue(transfer);
}

int ProgInterfaceCommand_4::eraseSection(uint32_t sectionType)
{
    Q_UNUSED(sectionType);
    auto transfer = makeProtocolTransfer1(1, 3);
    // A missing section gives 0 for both start and end, so no row is erased. With 600 addresses
    // the rows start at offsets 0, 256 and 512, and each gets its own pointer load and access
    // word.
    const uint32_t start = sectionStart(DBG_EXEC);
    const uint32_t end = start + sectionAddresses(DBG_EXEC);
    for (uint32_t address = start; address < end; address += kExecutiveRow) {
        transfer->addRequest(kCommandData, code(LoadPc), address);
        addExecutiveAccess(*transfer);
        transfer->addRequest(kCommand, code(RowErase), 0);
        transfer->addRequest(kWait, 0, kByteProgramUs);
    }
    return queue(transfer);
}

int ProgInterfaceCommand_4::eraseChip()
{
    int status = bulkErase();
    if (status == 0 && sectionAddresses(DBG_EXEC) != 0)
        status = eraseSection(DBG_EXEC);
    // Runs the queue even if a step could not be queued; the earlier status takes precedence over
    // this one.
    const int executed = m_protocol->execute();
    return status != 0 ? status : executed;
}

// Erases the row at the part's current pointer, which this does not set.
int ProgInterfaceCommand_4::eraseRow(uint32_t address)
{
    Q_UNUSED(address);
    auto transfer = makeProtocolTransfer1(0, 3);
    transfer->addRequest(kCommand, code(RowErase), 0);
    transfer->addRequest(kWait, 0, kByteProgramUs);
    return queue(transfer);
}

int ProgInterfaceCommand_4::writeBytes(const QByteArray &data)
{
    auto transfer = makeProtocolTransfer1(1, 3);
    for (const char byte : data) {
        // The cast keeps a byte such as 0x80 from being sign-extended where char is signed. No
        // increment follows, since programming moves the pointer to the next cell.
        transfer->addRequest(kCommandData, code(BeginProgramming), uint8_t(byte));
        transfer->addRequest(kWait, 0, kByteProgramUs);
    }
    const int status = execute(transfer);
    if (status == 0)
        addProgress(uint32_t(data.size()));
    return status;
}

// Writing begins at the section's start, whatever start address the buffer has, so its data must
// begin there.
int ProgInterfaceCommand_4::writeConfig(MemoryBuffer *buffer)
{
    setAddress(sectionStart(CONFIG));
    return writeBytes(buffer->getData());
}

int ProgInterfaceCommand_4::writeEeprom(const QByteArray &data)
{
    setAddress(sectionStart(DATA));
    if (wordWidth() == 1)
        return writeBytes(data);
    // On a map of two bytes an address each EEPROM byte fills a slot whose high byte is padding;
    // sent as a byte of its own it would land in the next cell and shift everything after it.
    QByteArray cells;
    // Keeps the first byte of each slot: ten bytes at width 2 become five cells.
    for (int i = 0; i < data.size(); i += int(wordWidth()))
        cells.append(data.at(i));
    const int status = writeBytes(cells);
    // writeBytes has counted the cells only; adding the padding brings the total to the full size,
    // 5 + 5 = 10 in that case.
    if (status == 0)
        addProgress(uint32_t(data.size() - cells.size()));
    return status;
}

void ProgInterfaceCommand_4::addProgramWord(ProtocolTransfer1 &transfer, uint16_t word)
{
    transfer.addRequest(kCommandData, code(BeginProgramming), word);
    transfer.addRequest(kWait, 0, kWordProgramUs);
}

int ProgInterfaceCommand_4::writeBlock(const QList<uint16_t> &block)
{
    // Nothing is queued for an empty block, so the pointer does not move past it; the next block
    // needs its own setAddress.
    if (isWordListEmpty(block))
        return 0;
    auto transfer = makeProtocolTransfer1(1, 3);
    for (const uint16_t word : block)
        addProgramWord(*transfer, word);
    return queue(transfer);
}

// Queued only: the words travel with the next execution.
int ProgInterfaceCommand_4::writeUserId(MemoryBuffer *buffer)
{
    const QList<uint16_t> words = bytesToWords(buffer->getData());
    setAddress(buffer->getStartAddress());
    auto transfer = makeProtocolTransfer1(1, 3);
    for (const uint16_t word : words)
        addProgramWord(*transfer, word);
    queue(transfer);
    addProgress(2 * uint32_t(buffer->getData().size()));
    return 0;
}

int ProgInterfaceCommand_4::writeBuffer(MemoryBuffer *buffer, bool jumpArea)
{
    Q_UNUSED(jumpArea);
    if (!hasSizes(true, false, "writeBuffer"))
        return m_writeBufferFailure;
    try {
        QList<uint16_t> words = bytesToWords(buffer->getData());
        auto transfer = makeProtocolTransfer1(1, 3);
        // Everything goes into one transfer: two words give one PC load and then access, program
        // and wait for each, seven requests.
        transfer->addRequest(kCommandData, code(LoadPc), buffer->getStartAddress());
        while (!words.isEmpty()) {
            for (const uint16_t word : nextWriteBlock(words)) {
                addExecutiveAccess(*transfer);
                addProgramWord(*transfer, word);
            }
        }
        const int status = m_protocol->enqueue(transfer, true);
        if (status == 0)
            addProgress(uint32_t(buffer->getData().size()));
        return status;
    } catch (const DapException &) {
        // Discards requests that were not sent, so that they do not precede the next operation.
        m_protocol->clearQueue();
        return m_writeBufferFailure;
    }
}

// Configuration bytes are read one per word.
QByteArray ProgInterfaceCommand_4::readRange(uint32_t address, uint32_t length)
{
    if (!inSection(CONFIG, address))
        return ProgrammingInterfacePic8::readRange(address, length);
    // Doubles the length and keeps the even bytes: 4 configuration bytes come from 8 read, at
    // positions 0, 2, 4 and 6.
    const QByteArray words = ProgrammingInterfacePic8::readRange(address, 2 * length);
    QByteArray bytes;
    bytes.reserve(int(length));
    for (int i = 0; i < words.size(); i += 2)
        bytes.append(words.at(i));
    return bytes;
}

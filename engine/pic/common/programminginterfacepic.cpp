/*
 * Carries out the parts of programming a PIC that its algorithm classes share: opening and closing
 * program mode, cutting an image into write blocks, merging data into erase rows, and comparing
 * the part's contents with an image or with the erased state. The bytes themselves move through
 * virtual calls such as readRange, eraseRow and writeCode. Block and row sizes are taken from the
 * device record once, in the constructor, and later methods test them before use. An entry object
 * must be handed over and m_protocol set before enterProgrammingMode runs.
 */
#include "pic/common/programminginterfacepic.h"

#include "link/protocol/dapexception.h"
#include "link/commands/powercommands.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/entry/programmingentryinterface.h"
#include "base/progressupdater.h"
#include "base/statustable.h"

namespace {
// The probe's ICSP port; the PIC8 and PIC24 algorithms open it whatever port they are given.
constexpr uint8_t kIcspPort = 3;
constexpr int kAfterDisconnectMs = 50;
constexpr int kResetPulseMs = 100;
} // namespace

ProgrammingInterfacePic::ProgrammingInterfacePic(PicDeviceInfo *deviceInfo, QObject *parent)
    : QObject(parent)
    , m_power(PowerCommands::instance())
    , m_deviceInfo(deviceInfo)
{
    const PicProgrammingParameters parameters = deviceInfo->getProgrammingParameters();
    m_writeBufferSize = parameters.writeBufferSize;
    m_eraseRowSize = parameters.eraseRowSize;
    // The divisor is raised to at least 1, so a record that leaves it at 0 gets one block per
    // write buffer: 64 bytes give a 64-byte block with divisor 0 or 1 and a 32-byte block with
    // divisor 2.
    m_blockLength = m_writeBufferSize / qMax<uint32_t>(1, parameters.writeBufferDivisor);
}

// Only the entry is owned here; the protocol, the progress updater and the device record are left
// alone.
ProgrammingInterfacePic::~ProgrammingInterfacePic()
{
    delete m_entry;
}

void ProgrammingInterfacePic::setProgrammingEntry(ProgrammingEntryInterface *entry)
{
    // Handing over the entry already held must change nothing: without this test it would be
    // deleted and then kept as a dangling pointer.
    if (entry == m_entry)
        return;
    delete m_entry;
    m_entry = entry;
}

// An empty word that fits 16 bits serves every index. A wider one is split by parity: 0x00FFFFFF
// gives 0xFFFF at even and 0x00FF at odd indexes. The index therefore has to count from an even
// word of the image, or the halves are swapped.
uint16_t ProgrammingInterfacePic::emptyWordAt(int index) const
{
    const uint32_t empty = m_deviceInfo->getMemoryDescriptor()->getEmptyWord();
    if (empty <= 0xFFFF)
        return uint16_t(empty);
    return uint16_t((empty >> (16 * (index % 2))) & 0xFFFF);
}

uint32_t ProgrammingInterfacePic::wordWidth() const
{
    return qMax<uint32_t>(1, m_deviceInfo->getMemoryDescriptor()->getMemoryWordWidth());
}

bool ProgrammingInterfacePic::hasSizes(bool writeBuffer, bool eraseRow, const char *operation) const
{
    const char *missing = nullptr;
    // Half the length is tested because blocks are counted in 16-bit words: a length of 1 byte
    // would give a block of no words just as 0 does. When both sizes are missing, only the write
    // buffer is named.
    if (writeBuffer && m_blockLength / 2 == 0)
        missing = "Write Buffer Size";
    else if (eraseRow && m_eraseRowSize == 0)
        missing = "Erase Row Size";
    if (!missing)
        return true;
    qCWarning(coreWarningCategory, "%s: the MCU information gives no \"%s\"", operation, missing);
    return false;
}

void ProgrammingInterfacePic::addProgress(uint32_t bytes)
{
    if (m_progress)
        m_progress->addProgress(int(bytes));
}

// Consumes the words from the front of the caller's list, so calling it until the list is empty
// walks the image. A caller that needs the number of real words must take it beforehand, since
// padding hides it in the result.
QList<uint16_t> ProgrammingInterfacePic::nextWriteBlock(QList<uint16_t> &words)
{
    const int blockWords = int(writeBlockWords());
    const int n = qMin(blockWords, int(words.size()));
    QList<uint16_t> block = words.mid(0, n);
    words.remove(0, n);
    if (m_padBlocks) {
        // The current size is the index of the word to add, which keeps low and high halves in
        // step: with an empty word of 0x00FFFFFF, a three-word block gets 0x00FF as its fourth
        // word.
        while (block.size() < blockWords)
            block.append(emptyWordAt(int(block.size())));
    }
    return block;
}

uint32_t ProgrammingInterfacePic::alignToEraseRow(uint32_t address)
{
    if (m_eraseRowSize == 0)
        return address;
    // Rows are measured in bytes and addresses may span several, so the rounding is done in bytes.
    // With 2 bytes per address and 64-byte rows, address 0x25 is byte 74, cut to 64, which is
    // address 0x20.
    const uint32_t bytes = wordWidth() * address;
    return (bytes - bytes % m_eraseRowSize) / wordWidth();
}

uint32_t ProgrammingInterfacePic::alignToWriteBuffer(uint32_t address)
{
    if (m_writeBufferSize == 0)
        return address;
    const uint32_t bytes = wordWidth() * address;
    return (bytes - bytes % m_writeBufferSize) / wordWidth();
}

// Read-modify-write of every erase row the data touches: a row that holds anything is erased
// first, the data merged at its byte offset and the whole row written again.
int ProgrammingInterfacePic::writeIntoRow(const QByteArray &data, uint32_t address)
{
    if (!hasSizes(true, true, "writeIntoRow"))
        return Status::WriteFailed;
    const uint32_t width = wordWidth();
    int done = 0;
    while (done < data.size()) {
        const uint32_t row = alignToEraseRow(address);
        const uint32_t rowSize = eraseRowImageBytes();
        QByteArray rowBytes = readRange(row, rowSize);
        // A short read has to stop here, before the erase: the missing bytes could not be written
        // back afterwards.
        if (uint32_t(rowBytes.size()) < rowSize)
            return Status::WriteFailed;
        if (!isWordListEmpty(bytesToWords(rowBytes))) {
            const int erased = eraseRow(row);
            if (erased != 0)
                return erased;
        }
        // With 2 bytes per address and 64-byte rows, 60 bytes for address 0x25 start at offset 10
        // of row 0x20; 54 of them fit, and the other 6 go to offset 0 of the next row, address
        // 0x40.
        const int offset = int(width * (address - row));
        const int length = qMin(int(data.size()) - done, int(rowSize) - offset);
        rowBytes.replace(offset, length, data.mid(done, length));
        MemoryBuffer rowBuffer(rowBytes, row);
        const int written = writeCode(&rowBuffer);
        if (written != 0)
            return written;
        done += length;
        address = row + rowSize / width;
    }
    return 0;
}

bool ProgrammingInterfacePic::verifySection(MemoryBuffer *buffer)
{
    const QByteArray readBack
            = readRange(buffer->getStartAddress(), uint32_t(buffer->getData().size()));
    const QList<uint16_t> expected = bytesToWords(buffer->getData());
    const QList<uint16_t> actual = bytesToWords(readBack);
    // A short read fails before the loop, which would otherwise index past the end of the words
    // read.
    if (actual.size() < expected.size())
        return false;
    for (int i = 0; i < expected.size(); ++i) {
        // Only the bits a cell holds are compared: on PIC24 the odd half-words are 8 bits wide.
        const uint16_t mask = emptyWordAt(i);
        if (((actual.at(i) ^ expected.at(i)) & mask) != 0) {
            qCDebug(coredllCategory) << "verify flash fails at index" << i;
            qCDebug(coredllCategory).noquote() << QString::number(expected.at(i), 16)
                                               << "!=" << QString::number(actual.at(i), 16);
            return false;
        }
    }
    return true;
}

int ProgrammingInterfacePic::readSection(MemoryBuffer *buffer)
{
    const uint32_t length = uint32_t(buffer->getData().size());
    const QByteArray data = readRange(buffer->getStartAddress(), length);
    // As many bytes are replaced as are put in, so the buffer keeps its length; after a short read
    // its tail still holds the earlier contents.
    buffer->getData().replace(0, qMin(int(data.size()), int(length)), data.left(int(length)));
    if (uint32_t(data.size()) < length) {
        qCWarning(coreWarningCategory, "The part delivered %d of %u bytes from address 0x%X",
                  int(data.size()), length, buffer->getStartAddress());
        return Status::ReadFailed;
    }
    return 0;
}

// Bits marked unused are cleared on both sides before the compare. With an empty byte of 0x3F and
// an unused mask of 0xC0, a byte read as 0xFF becomes 0x3F and counts as blank. Where the unused
// mask is shorter than the empty one, whole bytes are compared.
bool ProgrammingInterfacePic::isConfigBlank(MemorySection *section)
{
    QByteArray data = readRange(section->getStartAddress(), section->getSize());
    QByteArray empty = m_deviceInfo->getMemoryDescriptor()->getConfigMaskEmpty();
    const QByteArray unused = m_deviceInfo->getMemoryDescriptor()->getConfigMaskUnused();
    if (data.size() < empty.size())
        return false;
    for (int i = 0; i < empty.size(); ++i) {
        const char keep = char(~(i < unused.size() ? unused.at(i) : char(0)));
        data[i] = char(data.at(i) & keep);
        empty[i] = char(empty.at(i) & keep);
    }
    return data.left(empty.size()) == empty;
}

bool ProgrammingInterfacePic::isWordListEmpty(const QList<uint16_t> &words) const
{
    for (int i = 0; i < words.size(); ++i) {
        if (words.at(i) != emptyWordAt(i))
            return false;
    }
    return true;
}

QList<uint16_t> ProgrammingInterfacePic::bytesToWords(const QByteArray &bytes) const
{
    QList<uint16_t> words;
    words.reserve(bytes.size() / 2 + 1);
    for (int i = 0; i + 1 < bytes.size(); i += 2) {
        const uint16_t word = uint16_t(uint8_t(bytes.at(i)) | uint8_t(bytes.at(i + 1)) << 8);
        // An image's 0xFFFF filler is turned into the part's own erased word, so with an empty
        // word of 0x3FFF it compares equal to an erased cell.
        words.append(word == 0xFFFF ? emptyWordAt(0) : word);
    }
    if (bytes.size() % 2 != 0)
        words.append(0);
    return words;
}

// Low byte first, matching bytesToWords: 0x1234 becomes 0x34, 0x12.
QByteArray ProgrammingInterfacePic::wordsToBytes(const QList<uint16_t> &words)
{
    QByteArray bytes;
    bytes.reserve(words.size() * 2);
    for (const uint16_t word : words) {
        bytes.append(char(word & 0xFF));
        bytes.append(char(word >> 8));
    }
    return bytes;
}

bool ProgrammingInterfacePic::isWriteBufferStart(uint32_t address) const
{
    const uint32_t addresses = m_writeBufferSize / wordWidth();
    // The zero test comes first to keep the modulo from dividing by zero. A 64-byte buffer at 2
    // bytes per address spans 32 addresses, so 0x40 is a start and 0x50 is not.
    return addresses != 0 && address % addresses == 0;
}

bool ProgrammingInterfacePic::commandSetComplete() const
{
    const PicCommandSet *commands = m_deviceInfo->getCommandSet();
    for (const int number : requiredCommands()) {
        if (!commands->hasCommand(number)) {
            qCWarning(coreWarningCategory, "Command %d is missing from the command-set file %s",
                      number, qPrintable(commands->getFilePath()));
            return false;
        }
    }
    return true;
}

// The checks that need no probe come first, so a missing command or entry is reported with the
// port still closed. The shift engine is configured last, only once the entry has succeeded.
int ProgrammingInterfacePic::enterProgrammingMode(uint8_t port)
{
    Q_UNUSED(port);
    if (!commandSetComplete())
        return Status::ProgrammingEntryFailed;
    if (!m_entry) {
        qCWarning(coreWarningCategory, "%s: no program-mode entry for this \"Programming Type\"",
                  qPrintable(m_deviceInfo->getMcuName()));
        return Status::ProgrammingEntryFailed;
    }
    // A malformed connect reply raises DapException, which reaches the caller's connect.
    const int connected = m_protocol->connect(kIcspPort);
    if (connected != 0)
        return connected;
    m_entry->setProtocol(m_protocol);
    const int entered = m_entry->enter();
    if (entered != 0)
        return entered;
    configureProtocol();
    return 0;
}

// The entry's exit needs the open port, so it runs before the disconnect. An exception from either
// one skips what is left, including the wait.
int ProgrammingInterfacePic::exitProgrammingMode()
{
    try {
        if (m_entry)
            m_entry->exit();
        m_protocol->disconnect();
        PicDelay::wait(kAfterDisconnectMs);
    } catch (const DapException &) {
        return Status::TargetDisconnectFailed;
    }
    return 0;
}

int ProgrammingInterfacePic::resetTarget(uint8_t unused)
{
    Q_UNUSED(unused);
    // Only a Qforgedap protocol offers the reset call; with another protocol, or none, the cast
    // gives null and the reset fails without a wait.
    auto *dap = qobject_cast<Qforgedap *>(m_protocol);
    if (!dap)
        return Status::TargetResetFailed;
    dap->resetTarget(1);
    PicDelay::wait(kResetPulseMs);
    const int status = dap->resetTarget(0);
    PicDelay::wait(kResetPulseMs);
    return status;
}

bool ProgrammingInterfacePic::blankCheckEeprom(uint32_t size)
{
    const MemorySection *data = m_deviceInfo->getMemoryDescriptor()->getSector(DATA);
    // A part without a data section, or a size of 0, has nothing to check and counts as blank.
    if (!data || size == 0)
        return true;
    const QByteArray bytes = readBytes(data->getStartAddress(), size);
    if (uint32_t(bytes.size()) < size)
        return false;
    const uint32_t empty = m_deviceInfo->getMemoryDescriptor()->getEmptyWordEeprom();
    for (uint32_t i = 0; i < size; ++i) {
        // The empty word is laid over the bytes in fours, lowest byte first: with 0x00FF00FF,
        // bytes 0 and 2 of each four must read 0xFF and bytes 1 and 3 must read 0.
        if (uint8_t(bytes.at(int(i))) != uint8_t((empty >> (8 * (i % 4))) & 0xFF)) {
            qCDebug(coredllCategory).noquote()
                    << "First non empty EEPROM location is" << QString::number(i, 16);
            return false;
        }
    }
    return true;
}

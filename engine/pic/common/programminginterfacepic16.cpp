/*
 * Handles program memory whose instructions take four bytes in the image but three when packed.
 * writeCode cuts the image into blocks, has completeBlock finish each one, packs its instructions
 * in pairs and passes them to writeBlock; unpackPackedBytes goes the other way, from packed bytes
 * to image bytes. The write, blank-check and EEPROM verify methods turn a DapException into a
 * failed status or false, while enterProgrammingMode and sendInstructions let it reach the caller.
 */
#include "pic/common/programminginterfacepic16.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint8_t kCommandData = 12;
// These two are entry numbers in the command-set file, not the codes sent; instructionCode and
// registerOutCode look the codes up.
constexpr int kInstructionCommand = 0;
constexpr int kRegisterOutCommand = 1;
} // namespace

ProgrammingInterfacePic16::ProgrammingInterfacePic16(PicDeviceInfo *deviceInfo, QObject *parent)
    : ProgrammingInterfacePic(deviceInfo, parent)
{ }

int ProgrammingInterfacePic16::enterProgrammingMode(uint8_t port)
{
    const int status = ProgrammingInterfacePic::enterProgrammingMode(port);
    // The flag is raised only after a successful entry; a failed one leaves it as it was.
    if (status == 0)
        m_freshEntry = true;
    return status;
}

uint32_t ProgrammingInterfacePic16::alignToEraseRow(uint32_t address)
{
    // The row size counts packed bytes, three per instruction, while addresses follow the
    // four-byte image, hence the 4/3. A row of 1536 bytes is 2048 image bytes, or 1024 addresses
    // at 2 bytes each, so address 0x1234 goes down to 0x1000.
    const uint32_t row = m_eraseRowSize * 4 / 3 / wordWidth();
    return row == 0 ? address : address - address % row;
}

int ProgrammingInterfacePic16::writeCode(MemoryBuffer *buffer)
{
    // A block of no words would never end the loop.
    if (!hasSizes(true, false, "writeCode") || writeBlockWords() < 2)
        return Status::WriteFailed;
    int status = 0;
    try {
        QList<uint16_t> words = bytesToWords(buffer->getData());
        const uint32_t blockWords = writeBlockWords();
        uint32_t address = buffer->getStartAddress();
        m_reloadAddress = true;
        status = prepareWrite();
        while (!words.isEmpty() && status == 0) {
            // Counted before nextWriteBlock removes the words and pads the block, so that progress
            // and the end address cover real data only.
            const uint32_t taken = qMin<uint32_t>(blockWords, uint32_t(words.size()));
            QList<uint16_t> block = nextWriteBlock(words);
            // The address is set for the first block; later blocks rely on the part's own address
            // moving on, unless the flag has been raised again in the meantime.
            if (m_reloadAddress) {
                m_reloadAddress = false;
                status = setAddress(address);
                if (status != 0)
                    break;
            }
            // The end address is the one just after the real words: 10 words at 2 bytes per
            // address end at address + 10, however long the padded block is.
            completeBlock(block, address + taken * 2 / wordWidth());
            status = writeBlock(packInstructionPairs(block));
            if (status == 0)
                addProgress(taken * 2);
            address += blockWords * 2 / wordWidth();
        }
    } catch (const DapException &) {
        status = Status::WriteFailed;
    }
    return status;
}

bool ProgrammingInterfacePic16::blankCheckSection(MemorySection *section)
{
    try {
        const QByteArray data = readRange(section->getStartAddress(), section->getSize());
        if (uint32_t(data.size()) < section->getSize())
            return false;
        // The words are compared with both halves of the full empty instruction, so the section
        // has to start on an instruction's low word.
        return isWordListBlank(bytesToWords(data), emptyInstruction());
    } catch (const DapException &) {
        return false;
    }
}

bool ProgrammingInterfacePic16::blankCheckEeprom(uint32_t size)
{
    try {
        return ProgrammingInterfacePic::blankCheckEeprom(size);
    } catch (const DapException &) {
        return false;
    }
}

int ProgrammingInterfacePic16::writeWords(MemoryBuffer *buffer)
{
    addProgress(uint32_t(buffer->getData().size()));
    return 0;
}

bool ProgrammingInterfacePic16::verifyEeprom(MemoryBuffer *buffer)
{
    const QByteArray &expected = buffer->getData();
    if (expected.isEmpty())
        return true;
    QByteArray readBack;
    try {
        readBack = readBytes(buffer->getStartAddress(), uint32_t(expected.size()));
    } catch (const DapException &) {
        return false;
    }
    // A read that came back short is no match: what is missing was never compared.
    if (readBack.size() < expected.size())
        return false;
    const uint32_t empty = m_deviceInfo->getMemoryDescriptor()->getEmptyWordEeprom();
    for (int i = 0; i < expected.size(); ++i) {
        // Bits that are 0 in the EEPROM's empty word are not compared: with 0x0000FFFF, bytes 0
        // and 1 of each four count and bytes 2 and 3 are ignored.
        const uint8_t mask = uint8_t((empty >> (8 * (i % 4))) & 0xFF);
        if (((readBack.at(i) ^ expected.at(i)) & mask) != 0)
            return false;
    }
    return true;
}

// The buffer's present size says how many bytes to read. The result is 0 even when the probe
// fails; the caller recognises that by the emptied buffer, which must be given its size again
// before another call.
int ProgrammingInterfacePic16::readDeviceId(MemoryBuffer *buffer)
{
    m_freshEntry = true;
    try {
        buffer->getData()
                = readDeviceRange(buffer->getStartAddress(), uint32_t(buffer->getData().size()));
    } catch (const DapException &) {
        buffer->getData().clear();
    }
    m_freshEntry = true;
    return 0;
}

int ProgrammingInterfacePic16::sendInstructions(const QList<uint32_t> &instructions,
                                                uint8_t width)
{
    if (instructions.isEmpty())
        return 0;
    // The whole list goes into one transfer, in list order, and is run by a single execute call,
    // whose status is returned.
    QSharedPointer<ProtocolTransfer1> transfer = makeProtocolTransfer1(0, width);
    for (const uint32_t instruction : instructions)
        transfer->addRequest(kCommandData, instructionCode(), instruction);
    m_protocol->enqueue(transfer, false);
    return m_protocol->execute();
}

// Two instructions of two words each become three words, with both high bytes sharing the middle
// one: 0x1111, 0x0022, 0x3333, 0x0044 give 0x1111, 0x4422, 0x3333. A single instruction left at
// the end stays as its two words.
QList<uint16_t> ProgrammingInterfacePic16::packInstructionPairs(const QList<uint16_t> &words)
{
    QList<uint16_t> packed;
    int i = 0;
    for (; i + 3 < words.size(); i += 4) {
        packed << words.at(i) << uint16_t((words.at(i + 3) & 0xFF) << 8 | (words.at(i + 1) & 0xFF))
               << words.at(i + 2);
    }
    if (i < words.size())
        packed << words.at(i) << uint16_t(i + 1 < words.size() ? words.at(i + 1) : 0);
    return packed;
}

// Keeps the even-indexed words, the low halves: 0x1234, 0, 0x5678, 0 gives 0x1234, 0x5678.
QList<uint16_t> ProgrammingInterfacePic16::dropHighWords(const QList<uint16_t> &words)
{
    QList<uint16_t> low;
    for (int i = 0; i < words.size(); i += 2)
        low << words.at(i);
    return low;
}

QByteArray ProgrammingInterfacePic16::unpackPackedBytes(const QByteArray &packed)
{
    QByteArray image;
    int i = 0;
    for (; i + 6 <= packed.size(); i += 6) {
        image.append(packed.mid(i, 3)).append('\0');
        // The second instruction's high byte sits at offset 3, ahead of its low word: 11 11 22 44
        // 33 33 (hex) unpacks to 11 11 22 00 33 33 44 00.
        image.append(packed.mid(i + 4, 2)).append(packed.at(i + 3)).append('\0');
    }
    // A remainder shorter than a pair yields one instruction, filled up with zero bytes if fewer
    // than three are left.
    if (i < packed.size())
        image.append(packed.mid(i, 3).leftJustified(3, '\0')).append('\0');
    return image;
}

// Each two-byte data word gets two zero bytes behind it, so the result is twice as long; an odd
// last byte is dropped.
QByteArray ProgrammingInterfacePic16::widenDataWords(const QByteArray &words)
{
    QByteArray image;
    for (int i = 0; i + 1 < words.size(); i += 2)
        image.append(words.mid(i, 2)).append(2, '\0');
    return image;
}

// Cuts the widened image back to the input's length, so only the first half of the words survives:
// 34 12 78 56 (hex) gives 34 12 00 00.
QByteArray ProgrammingInterfacePic16::widenDataWordsHalf(const QByteArray &words)
{
    return widenDataWords(words).left(int(words.size()));
}

bool ProgrammingInterfacePic16::isWordListBlank(const QList<uint16_t> &words, uint32_t empty)
{
    for (int i = 0; i < words.size(); ++i) {
        const uint16_t erased = (i % 2 == 0) ? uint16_t(empty & 0xFFFF) : uint16_t(empty >> 16);
        if (words.at(i) != erased)
            return false;
    }
    return true;
}

void ProgrammingInterfacePic16::padBlockAtConfig(QList<uint16_t> &block, uint32_t endAddress,
                                                 uint32_t configStart) const
{
    const uint32_t blockWords = writeBlockWords();
    // A block that nextWriteBlock has already padded is full and returns here, so the
    // configuration words can be added only to a block that came unpadded.
    if (uint32_t(block.size()) >= blockWords)
        return;
    // When the data ends exactly where the configuration words begin, their own empty values must
    // follow it; the ordinary erased word fills only what is left after them.
    if (endAddress == configStart)
        block += bytesToWords(m_deviceInfo->getMemoryDescriptor()->getConfigMaskEmpty());
    while (uint32_t(block.size()) < blockWords)
        block.append(emptyWordAt(int(block.size())));
}

bool ProgrammingInterfacePic16::isPackedBlank(const QList<uint16_t> &packed) const
{
    const uint32_t empty = emptyInstruction();
    const uint16_t low = uint16_t(empty & 0xFFFF);
    const uint16_t high = uint16_t((empty >> 16) & 0xFF);
    for (int i = 0; i < packed.size(); ++i) {
        // Follows the layout of packInstructionPairs, where every middle word carries two high
        // bytes: an empty instruction of 0x00FFFFFF expects 0xFFFF there. The list must therefore
        // consist of whole pairs.
        const uint16_t erased = (i % 3 == 1) ? uint16_t(high << 8 | high) : low;
        if (packed.at(i) != erased)
            return false;
    }
    return true;
}

uint32_t ProgrammingInterfacePic16::emptyInstruction() const
{
    return m_deviceInfo->getMemoryDescriptor()->getEmptyWord();
}

uint8_t ProgrammingInterfacePic16::instructionCode() const
{
    return m_deviceInfo->getCommandSet()->getCommand(kInstructionCommand).value;
}

uint8_t ProgrammingInterfacePic16::registerOutCode() const
{
    return m_deviceInfo->getCommandSet()->getCommand(kRegisterOutCommand).value;
}

/*
 * Programs AVR parts over JTAG by shifting 15-bit command words into the part's programming
 * register. enterProgrammingMode must come first: it holds the part in reset, enables programming
 * and leaves the port set to the 15-bit length that the reads and writes rely on. An operation
 * then loads the instruction with an "enter" word, follows it with data-only words, and takes
 * results from the captured answers. Erase and writes wait in poll for the part to finish, and
 * firstFailure combines the statuses along the way. exitProgrammingMode undoes the entry and lets
 * the part run.
 */
#include "avr/prog/programminginterface_jtag.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureavrjtag.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferblock.h"
#include "link/protocol/qforgedap.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/statustable.h"

#include <QThread>

namespace {
// Requests of the JTAG port.
constexpr uint8_t kInstructionAndData = 12;
// Data-only requests rely on the instruction register keeping the last instruction, so a request
// with kInstructionAndData has to come before them. Only the kDataCaptured requests are counted on
// to add bytes to the response.
constexpr uint8_t kData = 4;
constexpr uint8_t kDataCaptured = 6;

// JTAG instructions and their data-register lengths.
constexpr uint8_t kAvrReset = 0x0C;
constexpr uint8_t kProgEnable = 0x04;
constexpr uint8_t kProgCommands = 0x05;
constexpr uint8_t kResetLength = 1;
constexpr uint8_t kEnableLength = 16;
// The highest bit the command words use is bit 14, as in 0x7700, hence 15 bits.
constexpr uint8_t kCommandsLength = 15;
constexpr uint16_t kProgEnableSignature = 0xA370;

// Programming command words.
constexpr uint16_t kEnterChipErase = 0x2380;
constexpr uint16_t kChipEraseStart = 0x3180;
constexpr uint16_t kChipErasePoll = 0x3380;
constexpr uint16_t kEnterFlashWrite = 0x2310;
constexpr uint16_t kEnterEepromWrite = 0x2311;
constexpr uint16_t kEnterFlashRead = 0x2302;
constexpr uint16_t kEnterEepromRead = 0x2303;
constexpr uint16_t kEnterFuseRead = 0x2304;
constexpr uint16_t kEnterSignatureRead = 0x2308;
constexpr uint16_t kEnterFuseWrite = 0x2340;
constexpr uint16_t kExtendedAddress = 0x0B00;
constexpr uint16_t kAddressHigh = 0x0700;
constexpr uint16_t kAddressLow = 0x0300;
constexpr uint16_t kDataLow = 0x1300;
constexpr uint16_t kDataHigh = 0x1700;
constexpr uint16_t kLatch[] = {0x3700, 0x7700, 0x3700};
// The second word drops bit 9 (0x3700 to 0x3500) to start the page write, and the following ones
// raise it again. The same bit in the captured answer is what poll waits for.
constexpr uint16_t kWriteFlashPage[] = {0x3700, 0x3500, 0x3700, 0x3700};
constexpr uint16_t kWriteEepromPage[] = {0x3300, 0x3100, 0x3300, 0x3300};
constexpr uint16_t kFlashPoll = 0x3700;
constexpr uint16_t kEepromPoll = 0x3300;
constexpr uint16_t kReadFlashWord[] = {0x3200, 0x3600, 0x3700};
constexpr uint16_t kReadEepromByte = 0x3300;
constexpr uint16_t kReadStrobe = 0x3200;
constexpr uint16_t kReadSignatureByte = 0x3300;
// Indexed by the fuse's position in the CONFIG image: low, high, extended. The fuse write table
// below uses the same order, so the two must change together.
constexpr uint16_t kFuseReadFirst[] = {0x3200, 0x3E00, 0x3A00};
constexpr uint16_t kFuseWriteWord[] = {0x3300, 0x3700, 0x3B00};
constexpr uint16_t kFuseWriteStart = 0x200; // W - 0x200 starts the fuse write
constexpr uint16_t kNoOperation[] = {0x2300, 0x3300};
constexpr uint32_t kPollDone = 1u << 9;
// In bytes: 128 KiB is 65536 flash words, the most that the high and low address bytes can reach.
// Beyond that the extended address word is needed.
constexpr uint32_t kExtendedFlash = 0x20000;
// A flash read answers the five words of each flash word; its low and high byte are the
// captures of the fourth and fifth. An EEPROM read answers five 32-bit words; the byte is the
// capture of the fifth.
constexpr int kFlashWordAnswer = 10;
constexpr int kFlashLowAt = 6;
constexpr int kFlashHighAt = 8;
constexpr int kEepromByteAnswer = 20;
constexpr int kEepromByteAt = 16;
} // namespace

ProgrammingInterface_JTAG::ProgrammingInterface_JTAG(QObject *parent, AvrMcuParameters *parameters)
    : ProgrammingInterfaceAvr(parent, parameters)
    , m_pollPause([] { QThread::usleep(10); })
{ }

ProgrammingInterface_JTAG::~ProgrammingInterface_JTAG() = default;

// The requests themselves carry no register length, so this must run before the first transfer to
// a register of another length.
void ProgrammingInterface_JTAG::configureFor(uint8_t length)
{
    ProtocolConfigureAvrJtag configuration(4, length, 0, 0, 1, 1);
    m_protocol->configure(configuration);
}

void ProgrammingInterface_JTAG::configureProtocol()
{
    configureFor(kCommandsLength);
}

int ProgrammingInterface_JTAG::send(const QSharedPointer<ProtocolTransfer1> &transfer)
{
    return m_protocol->enqueue(transfer, true);
}

int ProgrammingInterface_JTAG::setClock(uint32_t hertz)
{
    return m_protocol->swjClock(hertz);
}

// The order matters: the reset register must hold the part in reset before the enable signature is
// sent. The returned status is that of the enable transfer alone.
int ProgrammingInterface_JTAG::enterProgrammingMode(int protocol, int programmingType)
{
    Q_UNUSED(protocol);
    Q_UNUSED(programmingType);
    m_protocol->setPort(kJtagPort);
    if (m_protocol->connect(kJtagPort) != 0)
        return Status::Failed;
    // The reset line is driven only when the protocol is a Qforgedap; for another one the cast
    // gives null and the reset register does the work alone.
    auto *probe = qobject_cast<Qforgedap *>(m_protocol);
    configureFor(kResetLength);
    if (probe)
        probe->resetTarget(1);
    auto reset = makeProtocolTransfer1(0, 4);
    reset->addRequest(kInstructionAndData, kAvrReset, 1);
    send(reset);
    sleep(kExitSettleMs);
    configureFor(kEnableLength);
    auto enable = makeProtocolTransfer1(0, 2);
    enable->addRequest(kInstructionAndData, kProgEnable, kProgEnableSignature);
    const int status = send(enable);
    if (probe)
        probe->resetTarget(0);
    // Back to 15 bits, or the first command word would be shifted with the 16-bit length of the
    // enable register.
    configureProtocol();
    return status;
}

// Steps back in the opposite order of the entry: a no-operation pair ends the current command,
// programming is disabled, and the reset register is cleared last because that lets the part run.
// Each register gets its own length first. A DapException on the way becomes Failed instead of
// leaving this method.
int ProgrammingInterface_JTAG::exitProgrammingMode()
{
    try {
        configureFor(kCommandsLength);
        auto leave = makeProtocolTransfer1(0, 2);
        leave->addRequest(kInstructionAndData, kProgCommands, kNoOperation[0]);
        leave->addRequest(kData, 0, kNoOperation[1]);
        send(leave);
        configureFor(kEnableLength);
        auto disable = makeProtocolTransfer1(0, 2);
        disable->addRequest(kInstructionAndData, kProgEnable, 0);
        send(disable);
        configureFor(kResetLength);
        auto release = makeProtocolTransfer1(0, 2);
        release->addRequest(kInstructionAndData, kAvrReset, 0);
        const int status = send(release);
        m_protocol->disconnect();
        sleep(kExitSettleMs);
        return status;
    } catch (const DapException &) {
        return Status::Failed;
    }
}

int ProgrammingInterface_JTAG::resetTarget()
{
    return pulseResetLine();
}

// Repeats the word until the captured answer shows bit 9 set. The caller's status goes in and
// comes out through firstFailure, so an operation that failed earlier still reports that after a
// successful wait. A failed transfer does not end the loop early.
void ProgrammingInterface_JTAG::poll(uint16_t word, int &status)
{
    for (int i = 0; i < kMaxPolls; ++i) {
        m_pollPause();
        auto check = makeProtocolTransfer1(0, 2);
        check->addRequest(kDataCaptured, 0, word);
        status = firstFailure(status, send(check));
        const QByteArray answer = check->getResponse();
        // The capture arrives low byte first: bytes 00 02 give 0x0200, which is done. An answer of
        // fewer than two bytes counts as still busy.
        const uint32_t capture = answer.size() >= 2
                ? uint32_t(uint8_t(answer.at(0))) | uint32_t(uint8_t(answer.at(1))) << 8
                : 0;
        if (capture & kPollDone)
            return;
    }
    // A part that never reports the operation done has not done it.
    qCWarning(coredllCategory, "The part did not finish after %d polls with 0x%04X", kMaxPolls,
              word);
    status = firstFailure(status, Status::Timeout);
}

// Needs programming mode. The start word differs from the poll word by bit 9, as with the page
// writes. The poll word is sent twice before the waiting begins, and the second transfer's status
// is the one carried into poll.
int ProgrammingInterface_JTAG::eraseChip()
{
    auto start = makeProtocolTransfer1(0, 2);
    start->addRequest(kInstructionAndData, kProgCommands, kEnterChipErase);
    start->addRequest(kData, 0, kChipEraseStart);
    send(start);
    auto first = makeProtocolTransfer1(0, 2);
    first->addRequest(kData, 0, kChipErasePoll);
    send(first);
    auto second = makeProtocolTransfer1(0, 2);
    second->addRequest(kData, 0, kChipErasePoll);
    int status = send(second);
    poll(kChipErasePoll, status);
    return status;
}

int ProgrammingInterface_JTAG::writeFuses(MemoryBuffer *buffer)
{
    const QByteArray &fuses = buffer->getData();
    if (fuses.size() > kMaxFuses) {
        // No fuse command word exists for a fourth byte: nothing is written.
        qCWarning(coredllCategory, "%d fuse bytes to write; JTAG writes at most %d",
                  int(fuses.size()), kMaxFuses);
        return Status::Failed;
    }
    // Each fuse is written and waited for by itself, since the next may not start while the part
    // is busy. For byte 1 with value 0xD9 the words are 0x2340, 0x13D9, 0x3700, 0x3500, 0x3700,
    // 0x3700, and then 0x3700 is polled. A failure leaves the remaining fuses unwritten.
    for (int i = 0; i < fuses.size(); ++i) {
        const uint16_t w = kFuseWriteWord[i];
        auto write = makeProtocolTransfer1(0, 2);
        write->addRequest(kInstructionAndData, kProgCommands, kEnterFuseWrite);
        write->addRequest(kData, 0, uint32_t(kDataLow | uint8_t(fuses.at(i))));
        for (uint16_t word : {w, uint16_t(w - kFuseWriteStart), w, w})
            write->addRequest(kData, 0, word);
        int status = send(write);
        poll(w, status);
        if (status != Status::Success)
            return status;
    }
    addProgress(int(fuses.size()));
    return Status::Success;
}

// Loads one page into the part's buffer and starts its write in a single block; writePages must
// have sent the enter word and must poll afterwards. Flash is addressed in words: byte address
// 0x20100 on a part above 128 KiB becomes word 0x10080 and goes out as 0x0B01, 0x0700, 0x0380. The
// high address is sent once, so the data must not cross a multiple of 256 words in flash or 256
// bytes in EEPROM.
int ProgrammingInterface_JTAG::writeMemory(const QByteArray &page, uint32_t byteAddress, int eeprom)
{
    QList<uint16_t> words;
    uint32_t address = eeprom ? byteAddress : byteAddress / 2;
    if (!eeprom && m_parameters->flashSize > kExtendedFlash)
        words << uint16_t(kExtendedAddress | ((address >> 16) & 0xFF));
    words << uint16_t(kAddressHigh | ((address >> 8) & 0xFF));
    const int step = eeprom ? 1 : 2;
    for (int at = 0; at < page.size(); at += step, ++address) {
        words << uint16_t(kAddressLow | (address & 0xFF));
        words << uint16_t(kDataLow | uint8_t(page.at(at)));
        // A flash word needs both halves; when the data ends on an odd byte the high half is
        // filled with 0xFF, the erased value.
        if (!eeprom)
            words << uint16_t(kDataHigh | (at + 1 < page.size() ? uint8_t(page.at(at + 1)) : 0xFF));
        for (uint16_t latch : kLatch)
            words << latch;
    }
    // Both arrays need the same number of entries: with different lengths the conditional would
    // yield a pointer, which a range-for cannot walk.
    for (uint16_t word : eeprom ? kWriteEepromPage : kWriteFlashPage)
        words << word;
    auto block = QSharedPointer<ProtocolTransferBlock<uint16_t>>::create(0, uint32_t(words.size()));
    block->addRequest(kData, 0, words);
    return m_protocol->enqueue(block, true);
}

int ProgrammingInterface_JTAG::writePages(MemoryBuffer *buffer, bool eeprom)
{
    const uint32_t pageSize = eeprom ? m_parameters->eepromPageSize : m_parameters->flashPageSize;
    // A zero step would keep the page loop below at offset 0 forever.
    if (pageSize == 0) {
        qCWarning(coredllCategory, "%s page size 0: nothing written", eeprom ? "EEPROM" : "Flash");
        return Status::Failed;
    }
    auto enter = makeProtocolTransfer1(0, 2);
    enter->addRequest(kInstructionAndData, kProgCommands,
                      eeprom ? kEnterEepromWrite : kEnterFlashWrite);
    int status = send(enter);
    const QByteArray &data = buffer->getData();
    // One enter word serves all pages. With 300 bytes and 128-byte pages the offsets are 0, 128
    // and 256, the last carrying 44 bytes. Each page is polled before the next is loaded, and the
    // first failure ends the loop.
    for (uint32_t offset = 0; offset < uint32_t(data.size()); offset += pageSize) {
        status = firstFailure(status,
                              writeMemory(data.mid(int(offset), int(pageSize)),
                                          buffer->getStartAddress() + offset, eeprom ? 1 : 0));
        addProgress(int(pageSize));
        poll(eeprom ? kEepromPoll : kFlashPoll, status);
        if (status != Status::Success)
            break;
    }
    return status;
}

int ProgrammingInterface_JTAG::writeFlash(MemoryBuffer *buffer)
{
    return writePages(buffer, false);
}

int ProgrammingInterface_JTAG::writeEeprom(MemoryBuffer *buffer)
{
    return writePages(buffer, true);
}

// Drops the status, so a failed read can show only as fewer bytes than were asked.
QByteArray ProgrammingInterface_JTAG::readMemory(uint32_t byteAddress, uint32_t length)
{
    QByteArray out;
    readFlashBytes(byteAddress, length, out);
    return out;
}

// The extended address goes with every page when the length (not the address) passes 128 KiB:
// right for the whole-flash reads from address 0 that the chip operations make.
int ProgrammingInterface_JTAG::readFlashBytes(uint32_t byteAddress, uint32_t length,
                                              QByteArray &out)
{
    out.clear();
    const uint32_t pageSize = m_parameters->flashPageSize;
    // With no page size the loop would ask for nothing and never advance.
    if (pageSize == 0) {
        qCWarning(coredllCategory, "Flash page size 0: nothing read");
        return Status::Failed;
    }
    int status = Status::Success;
    uint32_t word = byteAddress / 2;
    while (uint32_t(out.size()) < length) {
        auto enter = makeProtocolTransfer1(0, 2);
        enter->addRequest(kInstructionAndData, kProgCommands, kEnterFlashRead);
        if (length > kExtendedFlash)
            enter->addRequest(kData, 0, uint32_t(kExtendedAddress | ((word >> 16) & 0xFF)));
        send(enter);
        QList<uint16_t> words;
        const uint32_t inPage = qMin(pageSize, length - uint32_t(out.size()));
        // Each flash word takes two address words and three read words, all captured: a 128-byte
        // page sends 320 words and expects 640 answer bytes, from which 128 are kept.
        for (uint32_t taken = 0; taken < inPage; taken += 2, ++word) {
            words << uint16_t(kAddressHigh | ((word >> 8) & 0xFF))
                  << uint16_t(kAddressLow | (word & 0xFF));
            for (uint16_t read : kReadFlashWord)
                words << read;
        }
        auto block = QSharedPointer<ProtocolTransferBlock<uint16_t>>::create(
                0, uint32_t(words.size()));
        block->addRequest(kDataCaptured, 0, words);
        status = firstFailure(status, m_protocol->enqueue(block, true));
        const QByteArray answer = block->getResponse();
        for (int at = 0; at + kFlashWordAnswer <= answer.size(); at += kFlashWordAnswer)
            out.append(answer.at(at + kFlashLowAt)).append(answer.at(at + kFlashHighAt));
        addProgress(int(pageSize));
        // A short answer must end the read: the word address has already moved past the whole
        // page, so bytes from the next page would land at the wrong offset. For 5 bytes asked,
        // three flash words or 30 answer bytes are expected.
        if (status != Status::Success || answer.size() < int((inPage + 1) / 2 * kFlashWordAnswer))
            break;
    }
    // A read of an odd length takes its last word whole: only the bytes asked are handed back.
    out.truncate(int(qMin<uint32_t>(length, uint32_t(out.size()))));
    return status;
}

int ProgrammingInterface_JTAG::readFlash(MemoryBuffer *buffer)
{
    QByteArray bytes;
    // The buffer's present size sets how much is read, so it must be sized before the call.
    const int status
            = readFlashBytes(buffer->getStartAddress(), uint32_t(buffer->getData().size()), bytes);
    return firstFailure(status, takeRead(buffer, bytes, buffer->getStartAddress()));
}

int ProgrammingInterface_JTAG::readEeprom(MemoryBuffer *buffer)
{
    auto enter = makeProtocolTransfer1(0, 2);
    enter->addRequest(kInstructionAndData, kProgCommands, kEnterEepromRead);
    m_protocol->enqueue(enter, false);
    QList<uint32_t> words;
    const uint32_t start = buffer->getStartAddress();
    // EEPROM is addressed by byte, and each byte repeats its full address, so no page or 256-byte
    // boundary matters. Address 0x0123 gives 0x0701, 0x0323, 0x3323, 0x3200, 0x3300. The whole
    // buffer goes in one block.
    for (uint32_t i = 0; i < uint32_t(buffer->getData().size()); ++i) {
        const uint32_t a = start + i;
        words << (kAddressHigh | ((a >> 8) & 0xFF)) << (kAddressLow | (a & 0xFF))
              << (kReadEepromByte | (a & 0xFF)) << kReadStrobe << kReadEepromByte;
    }
    auto block = QSharedPointer<ProtocolTransferBlock<uint32_t>>::create(0, uint32_t(words.size()));
    block->addRequest(kDataCaptured, 0, words);
    const int status = m_protocol->enqueue(block, true);
    const QByteArray answer = block->getResponse();
    QByteArray bytes;
    for (int at = 0; at + kEepromByteAnswer <= answer.size(); at += kEepromByteAnswer)
        bytes.append(answer.at(at + kEepromByteAt));
    addProgress(int(bytes.size()));
    return firstFailure(status, takeRead(buffer, bytes, start));
}

int ProgrammingInterface_JTAG::readFuses(MemoryBuffer *buffer)
{
    const int n = int(buffer->getData().size());
    if (n > kMaxFuses) {
        qCWarning(coredllCategory, "%d fuse bytes asked; JTAG reads at most %d", n, kMaxFuses);
        return Status::Failed;
    }
    auto read = makeProtocolTransfer1(0, 2);
    // All fuses share one transfer, each with a single captured request whose word is the first
    // plus 0x100. Fuse 1 sends 0x2304, 0x3E00 and captures on 0x3F00.
    for (int i = 0; i < n; ++i) {
        read->addRequest(kInstructionAndData, kProgCommands, kEnterFuseRead);
        read->addRequest(kData, 0, kFuseReadFirst[i]);
        read->addRequest(kDataCaptured, 0, uint32_t(kFuseReadFirst[i] + 0x100));
    }
    const int status = n ? send(read) : int(Status::Success);
    const QByteArray answer = n ? read->getResponse() : QByteArray();
    QByteArray fuses;
    // Each capture is two bytes with the fuse in the lower one, so three fuses come from bytes 0,
    // 2 and 4.
    for (int at = 0; at < answer.size(); at += 2)
        fuses.append(answer.at(at));
    addProgress(n);
    return firstFailure(status, takeRead(buffer, fuses, 0));
}

// Asks for three bytes whatever the buffer's size, counting up from its start address, and
// replaces the buffer's data with what came back. That happens on a failed transfer too, so the
// status must be checked before the bytes are used.
int ProgrammingInterface_JTAG::readSignature(MemoryBuffer *buffer)
{
    auto read = makeProtocolTransfer1(0, 2);
    for (uint32_t i = 0; i < 3; ++i) {
        read->addRequest(kInstructionAndData, kProgCommands, kEnterSignatureRead);
        read->addRequest(kData, 0, kAddressLow | ((buffer->getStartAddress() + i) & 0xFF));
        read->addRequest(kData, 0, kReadStrobe);
        read->addRequest(kDataCaptured, 0, kReadSignatureByte);
    }
    const int status = send(read);
    const QByteArray answer = read->getResponse();
    QByteArray signature;
    for (int at = 0; at < answer.size(); at += 2)
        signature.append(answer.at(at));
    buffer->setData(signature);
    return status;
}

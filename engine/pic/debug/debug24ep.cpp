/*
 * Drives a debug executive by messages instead of command codes. mailbox() carries each exchange:
 * it starts it, takes a status byte, sends the message and reads the answer. Operations such as
 * the erase write their arguments to the parameter area, call a numbered function and then poll
 * with waitForDone(), while others read their result from the answer area. The answer to a read
 * begins with the status byte and two header bytes, so offsets into it depend on whether
 * checkSync() has already taken the status byte off.
 */
#include "pic/debug/debug24ep.h"

#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/qforgedap.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

#include <QDebug>

#include <cstring>

namespace {
// Requests of a mailbox exchange.
constexpr uint8_t kExchangeStart = 17;
constexpr uint8_t kByteOut = 8;
constexpr uint8_t kByteIn = 2;
constexpr uint8_t kReadArgument = 0xFF;

// Executive RAM.
constexpr uint32_t kAnswerArea = 0x1032;
constexpr uint32_t kStatusWord = 0x1034;
constexpr uint32_t kParameterArea = 0x1038;
constexpr uint16_t kBlockAddress = 0x1008;

// Executive functions.
constexpr uint8_t kVersionFunction = 0x00;
constexpr uint8_t kPcFunction = 0x01;
constexpr uint8_t kBlockFunction = 0x02;
constexpr uint8_t kDebugRamFunction = 0x06;
constexpr uint8_t kRunFunction = 0x08;
constexpr uint8_t kFlashReadFunction = 0x0B;
constexpr uint8_t kFlashWriteFunction = 0x0C;
constexpr uint8_t kEraseFunction = 0x0E;

constexpr int kDonePolls = 5;
constexpr uint8_t kMajorVersion = 18;
// The message's one-byte fields: a write carries at most 255 - 4 bytes after its address, a read
// at most 256 bytes, a debug-RAM write 255 - 8 bytes after its parameters.
constexpr uint32_t kRamWritePiece = 251;
constexpr uint32_t kRamReadPiece = 256;
constexpr uint32_t kDebugRamPiece = 247;
// A flash read asks for its data and the 4 bytes before it in one count byte: whole
// instructions (4 bytes each) of at most 252 bytes.
constexpr uint32_t kFlashReadPiece = 248;
constexpr int kFlashGroup = 6;

QString hex(uint32_t value)
{
    return QString::number(value, 16);
}

// Low byte first: 0x1034 becomes 34 10 00 00.
QByteArray le32(uint32_t value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Low byte first, and bits above the low 16 are dropped, so callers must keep lengths within
// 0xFFFF.
QByteArray le16(uint32_t value)
{
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

// 00 80 L address data FF 00: a write of data at an executive RAM address.
QByteArray writeMessage(uint32_t address, const QByteArray &data)
{
    return QByteArray::fromHex("0080") + char(data.size() + 4) + le32(address) + data
            + QByteArray::fromHex("ff00");
}

// 00 81 address (count - 1) FF 00: a read of count bytes.
QByteArray readMessage(uint32_t address, uint32_t count)
{
    // Storing count - 1 lets 256 fit the byte as FF. A count of 0 would wrap to FF as well and ask
    // for 256 bytes, so callers pass at least 1.
    return QByteArray::fromHex("0081") + le32(address) + char(count - 1)
            + QByteArray::fromHex("ff00");
}

// 00 83 function parameter FF 00: calls an executive function, whose longer arguments must already
// lie in the parameter area.
QByteArray functionMessage(uint8_t function, uint8_t parameter = 0)
{
    return QByteArray::fromHex("0083") + char(function) + char(parameter)
            + QByteArray::fromHex("ff00");
}

void logBytes(const QByteArray &bytes)
{
    for (const char byte : bytes)
        qDebug().noquote() << hex(uint8_t(byte));
}
} // namespace

Debug24EP::Debug24EP(PicDeviceInfo *device)
    : DebugCommand(device)
{
    // The mailbox executive uses no command codes.
    uint8_t codes[CodeCount];
    // Marks each command as having no code, since the operations below build their own messages.
    std::memset(codes, kNoCode, sizeof codes);
    setFamily(codes, 3, 0x00E0);
    m_syncValue = 0x0B;
    m_syncMask = 0x0F;
}

// The answer holds the status byte first and then one byte for each of the requested reads, so 6
// reads give 7 bytes. A bare exchange sends no message and fetches only the status byte. The
// answer is filled in even when the status reports a failure, so callers check the status before
// they use it.
int Debug24EP::mailbox(const QByteArray &message, int reads, QByteArray &answer, bool bare)
{
    answer.clear();
    if (!m_protocol)
        return Status::Failed;
    auto command = makeProtocolTransfer1(0, 1);
    command->addRequest(kExchangeStart, kReadArgument, 0);
    command->addRequest(kByteIn, kReadArgument, 0);
    if (!bare) {
        for (const char byte : message)
            command->addRequest(kByteOut, uint8_t(byte), 0);
        for (int i = 0; i < reads; ++i)
            command->addRequest(kByteIn, kReadArgument, 0);
    }
    const int status = m_protocol->enqueue(command, true);
    answer = command->getResponse();
    return status;
}

int Debug24EP::send(const QByteArray &message)
{
    QByteArray answer;
    return mailbox(message, 0, answer);
}

int Debug24EP::function(uint8_t number)
{
    return send(functionMessage(number));
}

int Debug24EP::parameters(const QByteArray &bytes)
{
    return send(writeMessage(kParameterArea, bytes));
}

int Debug24EP::clearStatus()
{
    // Overwrites the word in which waitForDone() looks for the done marker.
    return send(writeMessage(kStatusWord, QByteArray(2, '\0')));
}

// The first poll goes out at once, and the pause comes only between polls. The status of a poll is
// not looked at: a failed exchange just lacks the marker and counts as one of the 5 tries.
int Debug24EP::waitForDone()
{
    const QByteArray poll = readMessage(kAnswerArea, 4);
    for (int i = 0; i < kDonePolls; ++i) {
        if (i > 0 && m_pollPause > 0)
            PicDelay::wait(m_pollPause);
        QByteArray answer;
        mailbox(poll, 6, answer);
        // Byte 0 is the status, 1 and 2 are the header, 3 and 4 come from 0x1032, and 5 and 6 from
        // 0x1034, the status word. The executive is done when that word holds AA 55.
        if (answer.size() == 7 && uint8_t(answer.at(5)) == 0xAA && uint8_t(answer.at(6)) == 0x55)
            return Status::Success;
    }
    qCDebug(coredllCategory) << "The debug executive did not report done";
    return Status::Failed;
}

// Takes the answer by value because checkSync() shortens it.
void Debug24EP::logReceived(QByteArray answer)
{
    if (!checkSync(answer))
        return;
    for (const char byte : std::as_const(answer))
        qCDebug(coredllCategory).noquote() << "Byte received :" << hex(uint8_t(byte));
}

int Debug24EP::eraseSector(uint32_t address)
{
    qCDebug(coredllCategory).noquote() << "Erase Sector (" << hex(address) << ")";
    int status = parameters(le32(address));
    // The function call is an argument and so runs even when writing the parameters failed;
    // firstFailure() only chooses which status is kept. The same holds wherever this pattern is
    // used below.
    status = firstFailure(status, function(kEraseFunction));
    if (status != 0)
        return status;
    return waitForDone();
}

int Debug24EP::readExecutiveVersion(uint8_t *major, uint8_t *minor)
{
    QByteArray answer;
    int status = mailbox(functionMessage(0x52, 0x3A), 1, answer);
    status = firstFailure(status, function(kVersionFunction));
    if (status != 0)
        return status;
    // Asks for 6 bytes and reads 8, as two header bytes come first. With the status byte gone, the
    // version starts at index 4, which is address 0x1034.
    status = mailbox(readMessage(kAnswerArea, 6), 8, answer);
    if (status != 0)
        return status;
    if (!checkSync(answer) || answer.size() != 8)
        return Status::Failed;
    logBytes(answer);
    *major = uint8_t(answer.at(4));
    *minor = uint8_t(answer.at(5));
    qCInfo(coredllCategory) << "Major ID =" << *major << ", Minor ID =" << *minor;
    // The caller gets both numbers even when the major one differs from 18 and the call fails.
    return *major == kMajorVersion ? Status::Success : Status::Failed;
}

// The last two arguments are ignored: this executive is set up with 3 and 2 whatever the caller
// passes.
void Debug24EP::configureIcsp(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                              uint16_t parameter2, uint8_t, uint8_t)
{
    DebugCommand::configureIcsp(instructionLength, dataLength, parameter1, parameter2, 3, 2);
}

// Running and stepping call the same function; only the flags byte in the parameter area, followed
// by a zero byte, tells them apart.
int Debug24EP::run(uint8_t flags)
{
    qCDebug(coredllCategory) << ((flags & kStepFlag) ? "Step" : "Run");
    int status = parameters(QByteArray(1, char(flags)) + '\0');
    QByteArray answer;
    status = firstFailure(status, mailbox(functionMessage(kRunFunction), 0, answer));
    if (status != 0)
        return status;
    logReceived(answer);
    return Status::Success;
}

int Debug24EP::halt()
{
    QByteArray answer;
    const int status = mailbox(QByteArray::fromHex("0084ff00"), 0, answer);
    if (status != 0)
        return status;
    logReceived(answer);
    return Status::Success;
}

int Debug24EP::isHalted(uint8_t *halted)
{
    QByteArray answer;
    int status = mailbox(QByteArray::fromHex("0085ff00"), 0, answer);
    // The second, bare exchange fetches the status byte that is judged below, because the first
    // one takes its byte before its message goes out. The part counts as halted when the four bits
    // of 0x4B are all set: 0x4F is halted, 0x0B is not.
    status = firstFailure(status, mailbox({}, 0, answer, true));
    if (status != 0)
        return status;
    // Without its status byte the state is unknown.
    if (answer.isEmpty())
        return Status::Failed;
    const uint8_t byte = uint8_t(answer.at(0));
    qDebug().noquote() << hex(byte);
    *halted = (byte & 0x4B) == 0x4B ? 1 : 0;
    return Status::Success;
}

// Succeeds only when the executive reports the address 0x1008, which arrives as 08 10. The
// caller's value is written also when it differs.
int Debug24EP::queryWord(uint16_t *value)
{
    int status = function(kBlockFunction);
    if (status != 0)
        return status;
    QByteArray answer;
    status = mailbox(readMessage(kAnswerArea, 6), 6, answer);
    if (status != 0)
        return status;
    if (!checkSync(answer) || answer.size() != 6)
        return Status::Failed;
    logBytes(answer);
    *value = uint16_t(uint8_t(answer.at(4)) + 256 * uint8_t(answer.at(5)));
    return *value == kBlockAddress ? Status::Success : Status::Failed;
}

int Debug24EP::readPC(uint32_t *pc)
{
    qCDebug(coredllCategory) << "Read PC";
    function(kPcFunction);
    QByteArray answer;
    const int status = mailbox(readMessage(kAnswerArea, 6), 8, answer);
    if (status != 0 || !checkSync(answer) || answer.size() != 8)
        return kPcReadFailed;
    // The PC arrives as two words, the high one first, each low byte first: 01 00 34 12 gives
    // 0x00011234.
    const auto b = [&answer](int i) { return uint32_t(uint8_t(answer.at(4 + i))); };
    *pc = b(1) << 24 | b(0) << 16 | b(3) << 8 | b(2);
    logPc(*pc);
    return status;
}

// Kind 3 can be written but not read, and it gets a status of its own to set it apart from an
// unknown kind.
int Debug24EP::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    switch (kind) {
    case 0:
        return readRam(address, buffer, length);
    case 2:
        return readFlash(address, buffer, length);
    case 3:
        return kKindNotAvailable;
    default:
        return Status::Failed;
    }
}

int Debug24EP::writeMemory(uint8_t kind, uint32_t address, const QByteArray &data)
{
    switch (kind) {
    case 0:
        return writeRam(address, data);
    case 2:
        return writeFlash(address, data);
    case 3:
        return writeDebugRam(address, data);
    default:
        return Status::Failed;
    }
}

// The caller's buffer takes a piece only once the piece arrived whole behind a good status byte.
int Debug24EP::readRam(uint32_t address, uint8_t *buffer, uint32_t length)
{
    qCDebug(coredllCategory).noquote() << "Read (" << hex(address) << ") :" << length << "bytes";
    for (uint32_t done = 0; done < length;) {
        // A read of 600 bytes is split into pieces of 256, 256 and 88; a length of 0 sends nothing
        // and succeeds.
        const uint32_t piece = std::min(length - done, kRamReadPiece);
        QByteArray answer;
        // Two reads more than the piece take in the header, which is why the data is copied from
        // index 2 once the status byte is gone.
        const int status = mailbox(readMessage(address + done, piece), int(piece + 2), answer);
        if (status != 0)
            return status;
        if (!checkSync(answer) || uint32_t(answer.size()) < piece + 2)
            return Status::Failed;
        std::memcpy(buffer + done, answer.constData() + 2, piece);
        done += piece;
    }
    return Status::Success;
}

int Debug24EP::writeRam(uint32_t address, const QByteArray &data)
{
    // Stops at the first failed piece, so the pieces before it stay written: 260 bytes go out as
    // 251 and 9.
    for (int done = 0; done < data.size(); done += int(kRamWritePiece)) {
        const int status = send(writeMessage(address + uint32_t(done), data.mid(done, int(kRamWritePiece))));
        if (status != 0)
            return status;
    }
    return Status::Success;
}

int Debug24EP::writeDebugRam(uint32_t address, const QByteArray &data)
{
    for (int done = 0; done < data.size(); done += int(kDebugRamPiece)) {
        const QByteArray piece = data.mid(done, int(kDebugRamPiece));
        // The parameters are the low 16 bits of the address, the length, a zero byte and the data.
        // These 4 extra bytes and the 4 address bytes of the write message bring a full piece of
        // 247 to 255, the most its length byte can hold.
        const QByteArray bytes = le16(address + uint32_t(done)) + char(piece.size()) + '\0' + piece;
        int status = parameters(bytes);
        status = firstFailure(status, function(kDebugRamFunction));
        if (status != 0)
            return status;
    }
    return Status::Success;
}

int Debug24EP::readFlash(uint32_t address, uint8_t *buffer, uint32_t length)
{
    qCDebug(coredllCategory).noquote() << "Read flash (" << hex(address) << ") :" << length
                                       << "bytes";
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(length - done, kFlashReadPiece);
        QByteArray all;
        QByteArray answer;
        // The offset counts bytes while the address counts device units, hence the division: with
        // a word width of 2, the second piece starts 124 addresses after the first. The length in
        // the parameters remains in bytes.
        int status = mailbox(writeMessage(kParameterArea,
                                          le32(address + done / m_wordWidth) + le16(piece)),
                             0, answer);
        all += answer;
        status = firstFailure(status, mailbox(functionMessage(kFlashReadFunction), 0, answer));
        all += answer;
        if (status != 0)
            return status;
        // The read covers 4 bytes before the data, and the answer adds a status byte and two
        // header bytes. Behind the two status bytes already collected, the marker from 0x1032
        // lands at index 5, the status word at 7 and the data at 9. The size check also catches a
        // failed exchange that brought too few bytes.
        mailbox(readMessage(kAnswerArea, piece + 4), int(piece + 8), answer);
        all += answer;
        // The three status bytes, the answer header, the marker and the status word come
        // before the data; a short answer would leave stale bytes in the caller's buffer.
        if (all.size() < 9 + int(piece) || uint8_t(all.at(5)) != 0xAA
            || uint8_t(all.at(6)) != 0x55)
            return kFlashReadFailed;
        std::memcpy(buffer + done, all.constData() + 9, piece);
        // Resets the status word after each piece, once its data has been copied out.
        clearStatus();
        done += piece;
    }
    return Status::Success;
}

// Each group of up to 6 bytes goes into the parameter area with its own bytes, and the clear
// status that follows has the executive program it.
int Debug24EP::writeFlash(uint32_t address, const QByteArray &data)
{
    qCDebug(coredllCategory).noquote() << "Write flash (" << hex(address) << ")" << data.size()
                                       << "bytes";
    // The length is sent as 16 bits, so a longer block would announce a wrong size.
    if (data.size() > 0xFFFF)
        return Status::Failed;
    parameters(le32(address) + le16(uint32_t(data.size())));
    int status = function(kFlashWriteFunction);
    // The executive must report done before the first group is sent, and again after each group,
    // because the next group overwrites the same parameter area.
    if (waitForDone() != 0)
        return kFlashWriteFailed;
    // 14 bytes go out as groups of 6, 6 and 2; the last one is not padded.
    for (int offset = 0; offset < data.size(); offset += kFlashGroup) {
        // A failed send is remembered but does not end the loop; only a missing done report does.
        // The first failure is returned after the last group.
        status = firstFailure(status, parameters(data.mid(offset, kFlashGroup)));
        status = firstFailure(status, clearStatus());
        if (waitForDone() != 0)
            return kFlashWriteFailed;
    }
    return status;
}

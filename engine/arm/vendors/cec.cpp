/*
 * Packs each operation into a probe command of fixed length and checks the reply before using any
 * byte of it. Reading, verifying and blank checking share one loop, readRange, and differ only in
 * the callable that receives each block; writing has its own loop, and the mass erase is a single
 * exchange. All of them ask for the interface first and put the answer into their requests.
 * Identification takes another path, a plain memory read over the debug port. Both loops set
 * m_lastProgress back to -1 before reporting, so progress starts anew with each operation.
 */
#include "arm/vendors/cec.h"

#include "arm/dap/coresight.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "base/statustable.h"

#include <QtEndian>
#include <algorithm>

namespace {

// Request offsets.
constexpr int kOperationAt = 2;
constexpr int kPayloadLengthAt = 6;
constexpr int kInterfaceAt = 8;
constexpr int kAddressAt = 9;
constexpr int kLengthAt = 13;
constexpr int kDataAt = 17;
// Payload lengths: interface alone, or interface, address and length (and the data).
constexpr uint16_t kShortPayload = 1;
// One interface byte, four of address and four of length. A write adds its block, 9 + 256 = 265,
// so the length field needs its two bytes.
constexpr uint16_t kAddressedPayload = 9;

constexpr uint8_t kInterfaceA = 1;
constexpr uint8_t kInterfaceI = 2;

} // namespace

CEC::CEC(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    m_coresight->setIrLengths(QByteArray::fromHex("04"));
}

CEC::~CEC() = default;

QByteArray CEC::request(Operation operation, uint8_t interface, uint32_t address, uint32_t length,
                        const QByteArray &data)
{
    // Starting from zeros matters: an operation without an address leaves those fields untouched,
    // and they go out as 0.
    QByteArray bytes(kRequestLength, '\0');
    bytes[0] = char(kLead);
    bytes[1] = char(kGroup);
    bytes[kOperationAt] = char(operation);
    const bool addressed = operation == Read || operation == Write;
    const uint16_t payload = uint16_t((addressed ? kAddressedPayload : kShortPayload)
                                      + (operation == Write ? kWriteBlock : 0));
    qToLittleEndian(payload, bytes.data() + kPayloadLengthAt);
    bytes[kInterfaceAt] = char(interface);
    if (addressed) {
        qToLittleEndian(address, bytes.data() + kAddressAt);
        qToLittleEndian(length, bytes.data() + kLengthAt);
    }
    // The block comes out at 256 bytes whatever the size of data, so the copy ends at offset 17 +
    // 256 = 273, inside the request. For a 44-byte remainder, 212 bytes of 0xFF follow it.
    if (operation == Write) {
        // The part of the last block beyond the image is erased flash.
        const QByteArray block = data.left(kWriteBlock)
                + QByteArray(std::max(0, kWriteBlock - int(data.size())), char(0xFF));
        std::copy(block.cbegin(), block.cend(), bytes.begin() + kDataAt);
    }
    return bytes;
}

// On Success the reply is long enough for the operation, so callers index it without a size check
// of their own. They must not touch it after any other status.
int CEC::exchange(Operation operation, uint8_t interface, uint32_t address, uint32_t length,
                  const QByteArray &data, QByteArray &reply)
{
    const QByteArray bytes = request(operation, interface, address, length, data);
    const int status = m_coresight->dap().exchange(bytes, reply);
    if (status != Status::Success) {
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("CEC operation %1: exchange failed with %2")
                           .arg(operation)
                           .arg(status);
        return status;
    }
    // A read carries its data from kReplyData on, the interface query its letter; a reply that
    // ends before them holds nothing to take.
    const int needed = operation == Read  ? kReplyData + int(length)
            : operation == QueryInterface ? kReplyInterface + 1
                                          : kOperationAt + 1;
    // The length is tested before the echo because at() needs a valid index. A 512-byte read needs
    // 8 + 512 = 520 bytes, an interface query 11, and a write or mass erase 3, just enough to
    // reach the echoed operation.
    if (reply.size() < needed) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("CEC operation %1: reply of %2 bytes, expected at least %3")
                           .arg(operation)
                           .arg(reply.size())
                           .arg(needed);
        return Status::BadReply;
    }
    if (uint8_t(reply.at(0)) != kLead || uint8_t(reply.at(kOperationAt)) != operation) {
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("CEC operation %1: the reply begins %2, expected a0 ?? %3")
                           .arg(operation)
                           .arg(QString::fromLatin1(reply.left(3).toHex(' ')))
                           .arg(operation, 2, 16, QLatin1Char('0'));
        return Status::BadReply;
    }
    return Status::Success;
}

uint8_t CEC::queryInterface()
{
    QByteArray reply;
    // The letter is looked at only after a successful exchange, which guarantees that index 10
    // exists. A failed exchange and an unexpected letter are treated alike: the next interface is
    // tried, and 0 is the result when both miss.
    if (exchange(QueryInterface, kInterfaceA, 0, 0, {}, reply) == 0
        && reply.at(kReplyInterface) == 'A')
        return kInterfaceA;
    if (exchange(QueryInterface, kInterfaceI, 0, 0, {}, reply) == 0
        && reply.at(kReplyInterface) == 'I')
        return kInterfaceI;
    return 0;
}

void CEC::reportProgress(uint64_t done, uint64_t total)
{
    // Callers pass the end of the block just handled, which may lie past the total, hence the cap.
    // For 700 bytes read in blocks of 512, the first call gives 51200 / 700 = 73 and emits
    // nothing; the second is capped to 700 and gives 100. A total of 0 counts as finished.
    const int percent = total ? int(std::min<uint64_t>(done, total) * 100 / total) : 100;
    // Only exact multiples of ten are signalled, so a step from 19 to 21 skips 20. Comparing with
    // the last value keeps small blocks from repeating one.
    if (percent % 10 == 0 && percent != m_lastProgress) {
        m_lastProgress = percent;
        emit signalProgress(percent);
    }
}

template<typename Take> int CEC::readRange(uint32_t address, uint32_t length, Take take)
{
    const uint8_t interface = queryInterface();
    m_lastProgress = -1;
    for (uint32_t done = 0; done < length; done += kReadBlock) {
        QByteArray reply;
        // Each request asks for a full block, so the last one can run past the range: 700 bytes
        // are fetched as 1024. The callables have to ignore or cut off the surplus.
        const int status = exchange(Read, interface, address + done, kReadBlock, {}, reply);
        if (status != Status::Success)
            return status;
        reportProgress(uint64_t(done) + kReadBlock, length);
        // Stopping early still ends in Success, so a callable that stops must carry its finding
        // out through a captured variable.
        if (!take(done, reply.mid(kReplyData, kReadBlock)))
            break;
    }
    return Status::Success;
}

int CEC::detectTarget(bool *recognized)
{
    *recognized = false;
    m_coresight->connectDap(false);
    // The lookup in mcuIds happens only after a successful read, so this starting value is not
    // matched when the read fails.
    uint8_t identity = 0;
    const int status = m_coresight->readMemoryStatus(kIdentityByte, 1, &identity);
    *recognized = status == Status::Success && m_info.mcuIds.contains(identity);
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Identity 0x%1").arg(identity, 2, 16, QLatin1Char('0'));
    return status;
}

int CEC::readChip(MemoryManager *image)
{
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    const MemorySection *section = map ? map->getSector(CODE) : nullptr;
    if (!section)
        return Status::ReadFailed;
    const uint32_t size = section->getSize();
    QByteArray bytes;
    const int status = readRange(section->getStartAddress(), size,
                                 [&bytes](uint32_t, const QByteArray &data) {
                                     bytes.append(data);
                                     return true;
                                 });
    if (status != Status::Success)
        return Status::ReadFailed;
    // Drops what the last block brought beyond the section. The image receives its buffer only
    // after the whole read succeeded; a failure leaves it as it was.
    bytes.truncate(int(size));
    image->setBuffer(CODE, new MemoryBuffer(bytes, section->getStartAddress()));
    return Status::Success;
}

// The status and *equal answer different questions: a mismatch returns Success with *equal false.
// An image without code counts as equal, and the chip is not read.
int CEC::verifyChip(MemoryManager *image, bool *equal, int)
{
    *equal = true;
    const MemoryBuffer *buffer = image->getBuffer(CODE);
    if (!buffer || buffer->getData().isEmpty())
        return Status::Success;
    const QByteArray &code = buffer->getData();
    const int status = readRange(buffer->getStartAddress(), uint32_t(code.size()),
                                 [&](uint32_t offset, const QByteArray &data) {
                                     // Limits the comparison to the image's own bytes in the last
                                     // block: with 700 bytes of code, the block at offset 512
                                     // compares 188.
                                     const int length
                                             = std::min<int>(kReadBlock, int(code.size() - offset));
                                     if (data.left(length) != code.mid(int(offset), length))
                                         *equal = false;
                                     return *equal;
                                 });
    if (status != Status::Success) {
        *equal = false;
        return Status::VerifyFailed;
    }
    return Status::Success;
}

int CEC::writeChip(MemoryManager *image, uint8_t)
{
    const MemoryBuffer *buffer = image->getBuffer(CODE);
    if (!buffer || buffer->getData().isEmpty())
        return Status::WriteFailed;
    const QByteArray &code = buffer->getData();
    const uint32_t start = buffer->getStartAddress();
    const uint8_t interface = queryInterface();
    m_lastProgress = -1;
    for (int offset = 0; offset < code.size(); offset += kWriteBlock) {
        QByteArray reply;
        // The length sent is the full block even when mid() returns less, matching the padding
        // done in request(). A 300-byte image takes two requests, at start and start + 256.
        if (exchange(Write, interface, start + uint32_t(offset), kWriteBlock,
                     code.mid(offset, kWriteBlock), reply)
            != Status::Success)
            return Status::WriteFailed;
        reportProgress(uint64_t(offset) + kWriteBlock, uint64_t(code.size()));
    }
    return Status::Success;
}

int CEC::eraseChipMass()
{
    QByteArray reply;
    // The probe's own status is replaced by the general erase error; exchange has already logged
    // the detail.
    return exchange(MassErase, queryInterface(), 0, 0, {}, reply) == Status::Success
            ? Status::Success
            : Status::MassEraseFailed;
}

int CEC::checkChipBlank(bool *blank, uint8_t)
{
    *blank = true;
    // Both sizes are multiples of the read block, 256 requests for the smaller and 4096 for the
    // larger, so no surplus bytes reach the test below.
    const uint32_t size
            = m_info.name.contains(QLatin1String("CEC1302")) ? kCec1302Size : kDefaultSize;
    // The whole range is read even after the first programmed byte.
    const int status = readRange(0, size, [blank](uint32_t, const QByteArray &data) {
        if (data.count(char(0xFF)) != data.size())
            *blank = false;
        return true;
    });
    // A partial read proves nothing, so *blank stays true only after the complete range was read.
    if (status != Status::Success) {
        *blank = false;
        return Status::BlankCheckFailed;
    }
    return Status::Success;
}

int CEC::eraseRange(uint32_t, uint32_t)
{
    return Status::NotImplemented;
}

QString CEC::flashAlgorithmProblem() const
{
    return {};
}

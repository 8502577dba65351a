/*
 * Takes a flash algorithm image from raw bytes to a checked placement in target RAM, then plans
 * and words the runs made with it. load() or setImage() stores the bytes and parses the
 * descriptor; validate() must then succeed before planChunks() returns any chunk, since setImage()
 * and refuse() both clear m_validated. validate() also records the end of RAM, from which
 * bufferCapacity() and the second buffer's share are worked out. Refusals by load() and validate()
 * go through refuse(), which keeps the reason that unusableInPack() quotes. The CRC, padding and
 * message helpers are static and use none of this state.
 */
#include "target/flashalgo/flashalgorithm.h"

#include "base/filetrust.h"
#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/statustable.h"

#include <QDir>

#include <array>

namespace {

// A range [begin, end) of target addresses, 64-bit so that nothing wraps at 4 GiB.
struct Span
{
    uint64_t begin = 0;
    uint64_t end = 0;

    bool inside(const Span &outer) const { return outer.begin <= begin && end <= outer.end; }
    // Spans that only touch do not overlap: [0x100, 0x200) and [0x200, 0x300) give false, so a
    // buffer may start right behind the image.
    bool overlaps(const Span &other) const { return begin < other.end && other.begin < end; }
};

QString hex(uint64_t value)
{
    // The width of 8 is a minimum: 0x1000 prints as 0x00001000, while an end of RAM at 4 GiB keeps
    // its nine digits, 0x100000000.
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// A Thumb instruction is at least one halfword.
constexpr uint32_t kThumbInstructionSize = 2;

const std::array<uint32_t, 256> &crcTable()
{
    // Built on the first call and shared afterwards; the language makes that initialisation
    // thread-safe.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Entry i is what eight bit steps make of the byte i. For 0x80, seven plain shifts
            // leave 1, and the eighth shifts that out and leaves 0xEDB88320.
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

FlashAlgorithm::FlashAlgorithm(uint32_t stackReserve)
    : m_stackReserve(stackReserve)
{ }

// Returns the status so that a failed check can record its reason, log it and leave in one
// statement.
int FlashAlgorithm::refuse(const QString &why)
{
    m_validated = false;
    m_problem = why;
    qCWarning(coredllCategory).noquote() << "Flash algorithm refused:" << why;
    return Status::FlashAlgorithmFailed;
}

void FlashAlgorithm::setImage(const QByteArray &image)
{
    m_image = image;
    // The descriptor has to change together with the bytes, because validate() compares its
    // addresses with the size of m_image.
    m_descriptor = RamAlgorithmDescriptor::fromImage(image);
    m_validated = false;
    m_problem.clear();
}

int FlashAlgorithm::load(const QString &path)
{
    // Clearing first means that a refusal below leaves an empty image and a zeroed descriptor, not
    // those of the file loaded before.
    setImage({});
    if (path.isEmpty())
        return refuse(QStringLiteral("the MCU information names no flash algorithm file"));
    // The pack's algorithm as it was judged and read with the pack: what runs on the probe is the
    // file that was judged, whatever its folder holds now.
    QByteArray bytes;
    const FileTrust::Problem read
            = McuInfo::readPackFile(path, &bytes, McuInfo::kMaxFlashAlgorithmBytes);
    switch (read.fault) {
    case FileTrust::Fault::None:
        break;
    case FileTrust::Fault::Missing:
        return refuse(QStringLiteral("%1 is no file").arg(path));
    case FileTrust::Fault::Kind:
    case FileTrust::Fault::Unreadable:
    case FileTrust::Fault::Size:
        return refuse(read.what);
    default:
        return refuse(FileTrust::refusal(QStringLiteral("the flash algorithm ") + path, read,
                                         QStringLiteral("change what runs on the probe")));
    }
    // Success here means only that the bytes were read; the descriptor and the placement are
    // judged by validate().
    setImage(bytes);
    return Status::Success;
}

// Call it after load() and validate(), with the same path, as m_problem holds only the latest
// refusal. When validate() runs after a failed load(), its complaint about an image of 0 bytes has
// replaced the load error.
QString FlashAlgorithm::unusableInPack(const QString &path) const
{
    if (m_validated)
        return {};
    if (path.isEmpty())
        return QStringLiteral("it names no \"Flash algorithm\" file, and the part is programmed "
                              "through one");
    // Both values go into one arg() call, so a path that contains "%2" is not mistaken for a place
    // marker.
    return QStringLiteral("its \"Flash algorithm\" file %1 is unusable: %2")
            .arg(QDir::cleanPath(path), m_problem);
}

int FlashAlgorithm::validate(uint32_t ramAddress, uint32_t ramSize)
{
    m_validated = false;
    // Set before the checks because bufferCapacity(), used further down, reads it.
    m_ramEnd = uint64_t(ramAddress) + ramSize;
    const RamAlgorithmDescriptor &d = m_descriptor;
    if (m_image.size() < RamAlgorithmDescriptor::kMinimumImageSize)
        return refuse(QStringLiteral("the image of %1 bytes holds no descriptor (it needs %2)")
                              .arg(m_image.size())
                              .arg(RamAlgorithmDescriptor::kMinimumImageSize));
    if (d.valid == 0)
        return refuse(QStringLiteral("the descriptor is not marked valid"));
    // checkSecondBuffer() and planChunks() divide by the page size and rely on this test.
    if (d.pageSize == 0)
        return refuse(QStringLiteral("the descriptor gives a page size of 0"));

    const Span ram{ramAddress, m_ramEnd};
    // Equality is refused too, since the usable span would be empty. With less RAM than the
    // reserve, the stack would begin below the RAM.
    if (ramSize <= m_stackReserve)
        return refuse(QStringLiteral("the target RAM of %1 bytes leaves no room above the "
                                     "algorithm's stack of %2 bytes")
                              .arg(ramSize)
                              .arg(m_stackReserve));
    const Span stack{m_ramEnd - m_stackReserve, m_ramEnd};
    const Span usable{ram.begin, stack.begin};

    const Span image{d.loadAddress, uint64_t(d.loadAddress) + uint64_t(m_image.size())};
    if (!image.inside(usable))
        return refuse(
                QStringLiteral("the image [%1, %2) does not fit the target RAM [%3, %4) "
                               "below the stack")
                        .arg(hex(image.begin), hex(image.end), hex(usable.begin), hex(usable.end)));
    // Bit 0 only marks Thumb state, so 0x20000009 means code at 0x20000008. It is cleared for the
    // range tests, and entryPoint() sets it again for the call.
    const uint64_t entry = d.entryPoint & ~1u;
    const uint64_t ret = d.returnAddress & ~1u;
    // The whole first halfword must lie in the image: with an image end of 0x20000600, 0x200005FE
    // passes and 0x20000600 does not.
    if (!Span{entry, entry + kThumbInstructionSize}.inside(image))
        return refuse(QStringLiteral("the entry point %1 lies outside the image").arg(hex(entry)));
    if (!Span{ret, ret + kThumbInstructionSize}.inside(image))
        return refuse(QStringLiteral("the return address %1 lies outside the image").arg(hex(ret)));

    const Span parameters{d.parameterBlockAddress,
                          uint64_t(d.parameterBlockAddress) + RamAlgorithmParameters::kSize};
    if (!parameters.inside(usable) || parameters.overlaps(image))
        return refuse(QStringLiteral("the parameter block at %1 is not free target RAM")
                              .arg(hex(parameters.begin)));

    // The capacity is a multiple of the page size, so being below one page means it is 0.
    if (d.bufferAddress < usable.begin || d.bufferAddress >= usable.end
        || bufferCapacity() < d.pageSize)
        return refuse(QStringLiteral("the RAM buffer at %1 holds no page of %2 bytes below the "
                                     "stack")
                              .arg(hex(d.bufferAddress))
                              .arg(d.pageSize));
    // The span is the full capacity, not one page, because a chunk may fill all of it. An image or
    // parameter block above the buffer therefore passes only in the tail, shorter than a page,
    // that the capacity leaves before the stack.
    const Span buffer{d.bufferAddress, uint64_t(d.bufferAddress) + bufferCapacity()};
    if (buffer.overlaps(image) || buffer.overlaps(parameters))
        return refuse(QStringLiteral("the RAM buffer [%1, %2) overlaps the image or the "
                                     "parameter block")
                              .arg(hex(buffer.begin), hex(buffer.end)));

    m_validated = true;
    m_problem.clear();
    // An unusable second buffer is no refusal: the algorithm stays validated and runs with one
    // buffer.
    checkSecondBuffer(usable.begin, usable.end);
    return Status::Success;
}

// With the buffers at 0x20001000 and 0x20001800, usable RAM ending at 0x20001F92 and pages of 256
// bytes, the lower has 2048 bytes and the upper 1938, so both get 7 pages, 1792 bytes. While
// m_doubleCapacity is 0, secondBufferAddress() reports 0 even though m_secondBuffer keeps the
// descriptor's word.
void FlashAlgorithm::checkSecondBuffer(uint64_t usableBegin, uint64_t usableEnd)
{
    const RamAlgorithmDescriptor &d = m_descriptor;
    m_secondBuffer = d.secondBufferAddress();
    m_doubleCapacity = 0;
    if (m_secondBuffer == 0)
        return;
    const uint64_t page = d.pageSize;
    // The lower buffer ends where the upper one begins, the upper one at the stack reserve;
    // each holds the whole pages the smaller of the two holds.
    const uint64_t low = qMin<uint64_t>(d.bufferAddress, m_secondBuffer);
    const uint64_t high = qMax<uint64_t>(d.bufferAddress, m_secondBuffer);
    // The comparison keeps the unsigned subtraction from wrapping when the upper buffer starts in
    // or above the stack. Two equal addresses give 0 and fail the one-page test below.
    const uint64_t each = high < usableEnd ? qMin(high - low, usableEnd - high) / page * page : 0;
    const Span usable{usableBegin, usableEnd};
    const Span image{d.loadAddress, uint64_t(d.loadAddress) + uint64_t(m_image.size())};
    const Span parameters{d.parameterBlockAddress,
                          uint64_t(d.parameterBlockAddress) + RamAlgorithmParameters::kSize};
    const Span second{m_secondBuffer, uint64_t(m_secondBuffer) + each};
    if (each < page || !second.inside(usable) || second.overlaps(image)
        || second.overlaps(parameters)) {
        qCWarning(coredllCategory).noquote()
                << "The flash algorithm's second RAM buffer at" << hex(m_secondBuffer)
                << "is not free target RAM beside the first: one buffer is used";
        return;
    }
    m_doubleCapacity = uint32_t(each);
}

uint32_t FlashAlgorithm::bufferCapacity() const
{
    const uint64_t top = m_ramEnd - m_stackReserve;
    const uint32_t page = m_descriptor.pageSize;
    // The subtraction above may have wrapped, so top is trusted only after m_ramEnd is compared
    // with the reserve. Before the first validate() m_ramEnd is 0 and the capacity is 0.
    if (page == 0 || m_ramEnd < m_stackReserve || m_descriptor.bufferAddress >= top)
        return 0;
    const uint64_t bytes = top - m_descriptor.bufferAddress;
    return uint32_t(bytes / page * page);
}

void FlashAlgorithm::padToPages(QByteArray &code, uint32_t pageSize)
{
    if (pageSize == 0)
        return;
    // For 1000 bytes and pages of 256 the remainder is 232, so 24 bytes are added to reach 1024.
    // Empty code and whole pages stay unchanged.
    const qint64 remainder = code.size() % qint64(pageSize);
    if (remainder)
        code.append(QByteArray(int(pageSize - remainder), char(0xFF)));
}

QList<FlashAlgorithm::Chunk> FlashAlgorithm::planChunks(const QByteArray &code,
                                                        uint32_t startAddress,
                                                        const QByteArray &emptyRun,
                                                        uint32_t chunkLength) const
{
    const uint32_t page = m_descriptor.pageSize;
    if (chunkLength == 0)
        chunkLength = bufferCapacity();
    // m_validated is tested first, which guarantees a non-zero page for the remainders that
    // follow. A length passed as doubleBufferCapacity() fits, being whole pages and no more than
    // bufferCapacity().
    if (!m_validated || code.size() % qint64(page) || chunkLength % page || chunkLength == 0
        || chunkLength > bufferCapacity())
        return {};
    // 2560 bytes in chunks of 1024 give lengths 1024, 1024 and 512 with progress 40, 80 and 100.
    // Empty code makes the length 0, but the loop is then never entered.
    const int length = int(qMin<qint64>(code.size(), chunkLength));
    QList<Chunk> chunks;
    for (int offset = 0; offset < code.size(); offset += length) {
        Chunk chunk;
        chunk.offset = offset;
        chunk.address = startAddress + uint32_t(offset);
        chunk.length = uint32_t(qMin(length, int(code.size()) - offset));
        chunk.pages = chunk.length / page;
        const QByteArray bytes = code.mid(offset, int(chunk.length));
        // A pattern shorter than the chunk counts as no match, so the chunk is programmed rather
        // than skipped.
        chunk.blank = emptyRun.size() >= bytes.size() && emptyRun.left(bytes.size()) == bytes;
        // The product is formed in 64 bits, as a hundred times the byte count passes the int range
        // at about 21 MB.
        chunk.progress = int((qint64(offset) + chunk.length) * 100 / code.size());
        chunks << chunk;
    }
    return chunks;
}

int FlashAlgorithm::eraseChipParameters(uint32_t flashSize,
                                        RamAlgorithmParameters &parameters) const
{
    const uint32_t sector = m_descriptor.sectorSize;
    // This does not go through refuse(): the image stays validated, problem() is unchanged and the
    // parameters are untouched.
    if (sector == 0) {
        qCWarning(coredllCategory).noquote()
                << "Flash algorithm refused: the descriptor gives a sector size of 0";
        return Status::FlashAlgorithmFailed;
    }
    parameters.command = RamAlgorithmParameters::EraseChip;
    if (sector != RamAlgorithmDescriptor::kNoEraseChipArguments) {
        // A flash of 0x10000 bytes with sectors of 0x400 gives 64; a part sector at the end is
        // rounded away.
        parameters.argument1 = flashSize / sector;
        parameters.argument2 = m_descriptor.flashBase;
    }
    return Status::Success;
}

uint32_t FlashAlgorithm::calculateCrc32(uint32_t initial, const QByteArray &data)
{
    const std::array<uint32_t, 256> &table = crcTable();
    // Complementing on entry and on return lets a sum be continued: passing the result for one
    // block as `initial` for the next gives the sum of both joined. Empty data returns `initial`.
    uint32_t crc = ~initial;
    for (const char c : data)
        crc = (crc >> 8) ^ table[(crc ^ uint8_t(c)) & 0xFF];
    return ~crc;
}

bool FlashAlgorithm::reportsInResultWord(uint32_t command)
{
    // Only the low byte selects the command here and in describeRun(); higher bits are ignored.
    switch (command & 0xFF) {
    case RamAlgorithmParameters::Program:
    case RamAlgorithmParameters::EraseSector:
    case RamAlgorithmParameters::EraseChip:
        return true;
    default:
        return false;
    }
}

uint32_t FlashAlgorithm::resultWordAddress() const
{
    return m_descriptor.parameterBlockAddress + RamAlgorithmParameters::kResultOffset;
}

QString FlashAlgorithm::reportedFailure(uint32_t result, const QString &what)
{
    return failureText(QStringLiteral("reported error %1").arg(result), what);
}

QString FlashAlgorithm::failureText(const QString &why, const QString &what)
{
    return QStringLiteral("the flash algorithm %1 %2").arg(why, what);
}

QString FlashAlgorithm::describeRun(const RamAlgorithmParameters &parameters)
{
    const auto hex = [](uint32_t value) {
        return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
    };
    // The meaning of argument1 depends on the command: a page count for programming, a byte count
    // for the CRC. argument2 is an address for those two but an offset for a sector erase.
    switch (parameters.command & 0xFF) {
    case RamAlgorithmParameters::Program:
        return QStringLiteral("programming %1 page%2 at %3")
                .arg(parameters.argument1)
                .arg(parameters.argument1 == 1 ? QString() : QStringLiteral("s"))
                .arg(hex(parameters.argument2));
    case RamAlgorithmParameters::EraseSector:
        return QStringLiteral("erasing the sector at offset %1 of the flash")
                .arg(hex(parameters.argument2));
    case RamAlgorithmParameters::EraseChip:
        return QStringLiteral("erasing the chip");
    case RamAlgorithmParameters::Crc:
        return QStringLiteral("computing the CRC of %1 bytes at %2")
                .arg(parameters.argument1)
                .arg(hex(parameters.argument2));
    case RamAlgorithmParameters::Init:
        return QStringLiteral("running its init command");
    case RamAlgorithmParameters::Unlock:
        return QStringLiteral("unlocking the part");
    default:
        return QStringLiteral("running command %1").arg(parameters.command & 0xFF);
    }
}

#include "base/memorymanager.h"

#include "binaryconverter.h"
#include "intelhexreader.h"
#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/statustable.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// A file that another program has only just written may still be in the middle of being closed;
// the load gives it this long before opening it.
constexpr unsigned long kSettleBeforeOpenMs = 50;

// The fill word of the auxiliary files of the target families: three erased bytes and a zero
// byte, the layout of images that keep one phantom byte per 32-bit word.
constexpr uint32_t kAuxiliaryFillWord = 0x00FFFFFF;

// `count` bytes of an empty word's pattern, counted from the first new byte: byte i is
// (word >> 8 * (i % 4)) & 0xFF.
void appendPattern(QByteArray &bytes, uint64_t count, uint32_t word)
{
    if (count == 0)
        return;
    const qsizetype old = bytes.size();
    bytes.resize(old + qsizetype(count));
    char *p = bytes.data() + old;
    for (uint64_t i = 0; i < count; ++i)
        p[i] = char((word >> (8 * (i % 4))) & 0xFF);
}

// The longest Intel HEX text that a flat image within the converter's span cap can come from: one
// record per byte (":01AAAA00DDCC" and a line break, 15 characters), an extended linear address
// record per 64 KiB and the end record. A file larger than this is refused before it is read.
constexpr qint64 kMaxImageFileSize = 15 * qint64(IntelHexReader::kMaxSpan)
        + 17 * qint64(IntelHexReader::kMaxSpan / 0x10000) + 13;

// What is read ahead of a file to see whether its first line is an Intel HEX record: far more
// than the longest record line.
constexpr qint64 kFirstLinePeekBytes = 64 * 1024;

// The first four bytes of every ELF file. An ELF file read as a raw image would put its headers
// into the flash in place of the program.
constexpr char kElfSignature[] = "\x7f" "ELF";

// A file is Intel HEX when its name ends in ".hex", and, unless it is named ".bin", when its first
// line is a well-formed Intel HEX record: start code, an even number of hex digits, the byte count
// matching the line, a known record type and a zero checksum. Such a file must then parse whole.
bool firstLineIsHexRecord(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    const QByteArray line = bytes.left(end < 0 ? bytes.size() : end).trimmed();
    if (line.size() < 11 || line.at(0) != ':' || (line.size() - 1) % 2 != 0)
        return false;
    const QByteArray digits = line.mid(1);
    for (const char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const QByteArray record = QByteArray::fromHex(digits);
    if (record.size() != quint8(record.at(0)) + 5 || quint8(record.at(3)) > 5)
        return false;
    quint8 sum = 0;
    for (const char b : record)
        sum = quint8(sum + quint8(b));
    return sum == 0;
}

// Why an Intel HEX file whose data all lie outside the part, or that holds start address records
// and no data, leaves nothing to program, naming the line; empty for a file with no record of
// either kind (an end record alone says nothing more than that the file is empty).
QString whyNothingLands(const BinaryConverter &converter)
{
    const IntelHexReader::FirstData first = converter.firstData();
    if (first.line == 0) {
        if (converter.startRecordLine() == 0)
            return {};
        return QStringLiteral("line %1: a start address record, and the file holds no data "
                              "records")
                .arg(converter.startRecordLine());
    }
    QString placed;
    if (first.addressRecordLine != 0) {
        placed = QStringLiteral(" (%1 address 0x%2 of line %3)")
                         .arg(first.segmentAddress ? QStringLiteral("segment")
                                                   : QStringLiteral("linear"))
                         .arg(first.segmentAddress ? first.base >> 4 : first.base >> 16, 4, 16,
                              QLatin1Char('0'))
                         .arg(first.addressRecordLine);
    }
    return QStringLiteral("line %1: the data at 0x%2%3 lie outside every memory section of the "
                          "part")
            .arg(first.line)
            .arg(first.address, 8, 16, QLatin1Char('0'))
            .arg(placed);
}

enum class FileKind { IntelHex, RawBinary };

FileKind kindOf(const QString &path, const QByteArray &bytes, bool hexByNameAnywhere)
{
    const QString name = QFileInfo(path).fileName();
    const bool namedHex = hexByNameAnywhere
            ? name.contains(QLatin1String(".hex"), Qt::CaseInsensitive)
            : name.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive);
    if (namedHex)
        return FileKind::IntelHex;
    if (name.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        return FileKind::RawBinary;
    return firstLineIsHexRecord(bytes) ? FileKind::IntelHex : FileKind::RawBinary;
}

// True, with a warning, for a file larger than any image file can be; it is not read then.
bool isTooLargeForAnImage(const QFile &file)
{
    if (file.size() <= kMaxImageFileSize)
        return false;
    qCWarning(coredllCategory,
              "%s is %lld bytes, more than any memory image file can hold (%lld); not read",
              qPrintable(file.fileName()), static_cast<long long>(file.size()),
              static_cast<long long>(kMaxImageFileSize));
    return true;
}

// The file's byte addresses, as [first, past the last) runs in address order.
using ByteRanges = QList<QPair<quint64, quint64>>;

// What a loaded image leaves out: the bytes of the file, starting at byte address `start`, that
// no section takes (the debug-executive areas take nothing from a file). Only the bytes the file
// defines (`defined`) count; the fill between a HEX file's records is not the file's. `lost`
// counts those of them that differ from the erased pattern: erased bytes left out lose nothing,
// the target reads them back the same. The counts past the end of the program memory are kept
// apart.
struct Dropped
{
    uint64_t defined = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t lost = 0;
    uint64_t definedBeyondCode = 0;
    uint64_t lostBeyondCode = 0;
};

Dropped countDroppedBytes(const MemoryDescriptor &map, uint32_t width, const QByteArray &image,
                          uint64_t start, const ByteRanges &defined)
{
    const MemorySection *code = map.getSector(CODE);
    const uint64_t codeEnd = code ? uint64_t(code->getStartAddress()) * width + code->getSize()
                                  : UINT64_MAX;
    const uint64_t end = start + uint64_t(image.size());
    QList<QPair<uint64_t, uint64_t>> taken;
    for (MemoryTypes type : map.getSectors()) {
        if (type == DBG_JUMP || type == DBG_EXEC)
            continue;
        const MemorySection *section = map.getSector(type);
        const uint64_t sectionStart = uint64_t(section->getStartAddress()) * width;
        const uint64_t from = std::max(start, sectionStart);
        const uint64_t to = std::min(end, sectionStart + section->getSize());
        if (from < to)
            taken.append({from, to});
    }
    std::sort(taken.begin(), taken.end());
    taken.append({end, end});

    const uint32_t word = map.getEmptyWord();
    Dropped dropped;
    auto count = [&](uint64_t from, uint64_t to) {
        for (uint64_t at = from; at < to; ++at) {
            if (dropped.defined == 0)
                dropped.first = at;
            dropped.last = at;
            ++dropped.defined;
            const bool erased
                    = quint8(image[qsizetype(at - start)]) == quint8(word >> (8 * (at % 4)));
            if (!erased)
                ++dropped.lost;
            if (at >= codeEnd) {
                ++dropped.definedBeyondCode;
                if (!erased)
                    ++dropped.lostBeyondCode;
            }
        }
    };
    uint64_t at = start;
    for (const auto &[from, to] : taken) {
        // [at, from) lies outside every section: the file's own bytes there are left out.
        for (const auto &[first, past] : defined) {
            const uint64_t a = std::max<uint64_t>(at, first);
            const uint64_t b = std::min<uint64_t>(from, past);
            if (a < b)
                count(a, b);
        }
        at = std::max(at, to);
    }
    return dropped;
}

// Whether the file's bytes reach the section of `type`.
bool definesBytesIn(const MemoryDescriptor &map, uint32_t width, MemoryTypes type,
                    const ByteRanges &defined)
{
    const MemorySection *section = map.getSector(type);
    if (!section)
        return false;
    const uint64_t sectionStart = uint64_t(section->getStartAddress()) * width;
    const uint64_t sectionEnd = sectionStart + section->getSize();
    return std::any_of(defined.cbegin(), defined.cend(), [&](const QPair<quint64, quint64> &r) {
        return r.first < sectionEnd && r.second > sectionStart;
    });
}

} // namespace

MemoryManager::MemoryManager(MemoryDescriptor *descriptor)
    : MemoryManager(QSharedPointer<MemoryDescriptor>(descriptor))
{ }

MemoryManager::MemoryManager(QSharedPointer<MemoryDescriptor> descriptor)
    : m_descriptor(std::move(descriptor))
{
    createMemoryBuffers();
}

MemoryManager::MemoryManager(const QString &mcuName)
    : MemoryManager(QSharedPointer<MemoryDescriptor>::create())
{
    Q_UNUSED(mcuName)
}

MemoryManager::MemoryManager() = default;

uint32_t MemoryManager::width() const
{
    // The map never gives 0, but every address calculation divides or multiplies by it.
    return m_descriptor ? std::max<uint32_t>(1, m_descriptor->getMemoryWordWidth()) : 1;
}

uint32_t MemoryManager::emptyWordOf(MemoryTypes type) const
{
    if (!m_descriptor)
        return MemoryBuffer::kErasedWord;
    return type == DATA ? m_descriptor->getEmptyWordEeprom() : m_descriptor->getEmptyWord();
}

void MemoryManager::createMemoryBuffers()
{
    if (!m_descriptor)
        return;
    for (MemoryTypes type : m_descriptor->getSectors()) {
        auto buffer = QSharedPointer<MemoryBuffer>::create(QByteArray(),
                                                           getSection(type)->getStartAddress());
        buffer->setEmptyWord(emptyWordOf(type));
        m_buffers.insert(type, buffer);
    }
}

void MemoryManager::createDefaultConfigBuffer()
{
    if (!m_descriptor || !m_descriptor->contains(CONFIG))
        return;
    MemoryBuffer *config = getBuffer(CONFIG);
    if (!config) {
        setBuffer(CONFIG, new MemoryBuffer(QByteArray(), getSection(CONFIG)->getStartAddress()));
        config = getBuffer(CONFIG);
        config->setEmptyWord(emptyWordOf(CONFIG));
    }
    config->setData(m_descriptor->getConfigMaskEmpty());
}

bool MemoryManager::overlapsSection(const MemorySection &section, uint64_t byteStart,
                                    uint64_t length) const
{
    const uint64_t sectionStart = uint64_t(section.getStartAddress()) * width();
    const uint64_t sectionEnd = sectionStart + section.getSize();
    const uint64_t end = byteStart + length;
    const bool missed = (sectionStart < byteStart && sectionEnd <= byteStart)
            || (sectionStart >= byteStart && sectionStart > end);
    return !missed;
}

MemoryManager::Piece MemoryManager::createBufferContainedInSector(MemoryTypes type,
                                                                  const QByteArray &data,
                                                                  uint32_t address) const
{
    Piece piece;
    const MemorySection *section = getSection(type);
    const uint64_t start = uint64_t(address) * width();
    if (!section || !overlapsSection(*section, start, uint64_t(data.size())))
        return piece;

    const uint64_t end = start + uint64_t(data.size());
    const uint64_t sectionStart = uint64_t(section->getStartAddress()) * width();
    const uint64_t sectionEnd = sectionStart + section->getSize();
    if (start > sectionStart) {
        // The data start inside the section.
        piece.startAddress = address;
        piece.bytes = sectionEnd >= end ? data : data.left(qsizetype(sectionEnd - start));
        return piece;
    }
    // The data start at or before the section's start.
    piece.startAddress = section->getStartAddress();
    const qsizetype skip = qsizetype(sectionStart - start);
    if (sectionEnd < end) {
        piece.bytes = data.mid(skip, qsizetype(section->getSize()));
        if (!m_fillWithEmptyWords && type != CONFIG && type != USER_ID)
            removeTrailingEmptyWords(piece.bytes);
    } else {
        piece.bytes = data.mid(skip);
    }
    return piece;
}

void MemoryManager::copyIntoBuffer(MemoryBuffer &buffer, uint32_t address,
                                   const QByteArray &bytes) const
{
    if (bytes.isEmpty())
        return;
    QByteArray &data = buffer.getData();
    int64_t pos = (int64_t(address) - int64_t(buffer.getStartAddress())) * int64_t(width());
    if (pos == 0 && data.isEmpty() && bytes.capacity() != 0) {
        // An empty buffer takes the bytes as they are: shared, not copied, until either changes.
        // (Bytes over foreign raw data have no capacity of their own; they are copied.)
        data = bytes;
        return;
    }
    if (pos < 0) {
        // A buffer moved past the start of the new bytes (setBuffer) is moved back to them, with
        // erased words between, rather than written before its first byte.
        QByteArray lead;
        appendPattern(lead, uint64_t(-pos), buffer.getEmptyWord());
        data.prepend(lead);
        buffer.setStartAddress(address);
        pos = 0;
    }
    if (pos > data.size())
        appendPattern(data, uint64_t(pos - data.size()), buffer.getEmptyWord());
    if (pos + bytes.size() > data.size())
        data.resize(qsizetype(pos) + bytes.size());
    std::memcpy(data.data() + pos, bytes.constData(), size_t(bytes.size()));
}

void MemoryManager::addToMemory(const QByteArray *data, uint32_t address)
{
    if (!data || !m_descriptor)
        return;
    const uint64_t start = uint64_t(address) * width();
    for (MemoryTypes type : m_descriptor->getSectors()) {
        // The debug executive areas are filled by the families from their own files.
        if (type == DBG_JUMP || type == DBG_EXEC)
            continue;
        if (!overlapsSection(*getSection(type), start, uint64_t(data->size())))
            continue;
        MemoryBuffer *buffer = getBuffer(type);
        if (!buffer)
            continue;
        const Piece piece = createBufferContainedInSector(type, *data, address);
        recordHeld(type, *buffer, piece);
        copyIntoBuffer(*buffer, piece.startAddress, piece.bytes);
        if (type == CONFIG && !piece.bytes.isEmpty())
            m_configIsDefault = false;
        if (type == CONFIG)
            prepareConfigBuffer();
        else if (type == CODE)
            removeTrailingEmptyWords(buffer->getData());
    }
}

void MemoryManager::recordHeld(MemoryTypes type, const MemoryBuffer &buffer, const Piece &piece)
{
    if (piece.bytes.isEmpty())
        return;
    auto held = m_held.find(type);
    if (held == m_held.end()) {
        // Until now the buffer held all of its bytes; they stay held.
        QList<QPair<quint64, quint64>> whole;
        const quint64 start = quint64(buffer.getStartAddress()) * width();
        if (!buffer.getData().isEmpty())
            whole.append({start, start + quint64(buffer.getData().size())});
        held = m_held.insert(type, whole);
    }
    const quint64 start = quint64(piece.startAddress) * width();
    held->append({start, start + quint64(piece.bytes.size())});
}

QList<MemoryManager::Span> MemoryManager::getHeldSpans(MemoryTypes type) const
{
    const MemoryBuffer *buffer = getBuffer(type);
    if (!buffer)
        return {};
    const QByteArray &data = buffer->getData();
    const uint64_t bufferStart = uint64_t(buffer->getStartAddress()) * width();
    const auto recorded = m_held.constFind(type);
    if (recorded == m_held.cend()) {
        if (data.isEmpty())
            return {};
        return {Span{bufferStart, bufferStart + uint64_t(data.size())}};
    }
    uint64_t low = 0;
    uint64_t high = UINT64_MAX;
    if (const MemorySection *section = getSection(type)) {
        low = uint64_t(section->getStartAddress()) * width();
        high = low + section->getSize();
    }
    QList<Span> spans;
    for (const auto &[first, past] : *recorded) {
        const uint64_t start = std::max<uint64_t>(first, low);
        const uint64_t end = std::min<uint64_t>(past, high);
        if (start < end)
            spans.append({start, end});
    }
    // A byte that is not erased is data, whichever way it came into the buffer.
    const uint32_t word = buffer->getEmptyWord();
    const auto erased = [&](qsizetype i) {
        return quint8(data[i]) == quint8(word >> (8 * ((bufferStart + uint64_t(i)) % 4)));
    };
    for (qsizetype i = 0; i < data.size();) {
        if (erased(i)) {
            ++i;
            continue;
        }
        qsizetype past = i + 1;
        while (past < data.size() && !erased(past))
            ++past;
        spans.append({bufferStart + uint64_t(i), bufferStart + uint64_t(past)});
        i = past;
    }
    return mergeSpans(spans);
}

QList<MemoryManager::Span> MemoryManager::mergeSpans(QList<Span> spans)
{
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Span> merged;
    for (const Span &span : std::as_const(spans)) {
        if (!merged.isEmpty() && span.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, span.end);
        else
            merged.append(span);
    }
    return merged;
}

bool MemoryManager::holdsWholeBuffer(MemoryTypes type) const
{
    const MemoryBuffer *buffer = getBuffer(type);
    if (!buffer)
        return false;
    if (!m_held.contains(type))
        return true;
    const QList<Span> spans = getHeldSpans(type);
    const uint64_t start = uint64_t(buffer->getStartAddress()) * width();
    const uint64_t end = start + uint64_t(buffer->getData().size());
    if (spans.isEmpty())
        return start == end;
    return spans.size() == 1 && spans.first().start == start && spans.first().end == end;
}

void MemoryManager::prepareConfigBuffer()
{
    MemoryBuffer *config = getBuffer(CONFIG);
    if (!config || config->getData().isEmpty())
        return;

    // Bits set in the unused mask are not the user's to choose: they take the default mask's
    // value. Configuration bytes that the masks do not reach are kept as loaded; cutting them off
    // would silently drop the user's configuration words.
    QByteArray &bytes = config->getData();
    const QByteArray unused = m_descriptor->getConfigMaskUnused();
    const QByteArray defaults = m_descriptor->getConfigMaskEmpty();
    const qsizetype masked = std::min({bytes.size(), unused.size(), defaults.size()});
    for (qsizetype i = 0; i < masked; ++i)
        bytes[i] = char((bytes[i] & ~unused[i]) | (defaults[i] & unused[i]));
    if (masked < bytes.size()) {
        qCWarning(coreWarningCategory,
                  "The configuration masks cover %lld of %lld configuration bytes; the rest are "
                  "kept as loaded",
                  static_cast<long long>(masked), static_cast<long long>(bytes.size()));
    }

    // Configuration words that live in the boot flash are programmed with it.
    const MemorySection *boot = getSection(PROG_BOOT);
    const MemorySection *section = getSection(CONFIG);
    MemoryBuffer *bootBuffer = getBuffer(PROG_BOOT);
    if (!boot || !bootBuffer || section->getSize() == 0)
        return;
    const uint64_t bootEnd = uint64_t(boot->getStartAddress()) + boot->getSize() / width();
    if (section->getStartAddress() >= bootEnd)
        return;
    // Below the boot buffer's start the bytes have nowhere to go; they stay in CONFIG then.
    if (section->getStartAddress() < bootBuffer->getStartAddress())
        return;
    copyIntoBuffer(*bootBuffer, section->getStartAddress(), bytes);
    const uint32_t alternative = m_descriptor->getAltCfgWordsAddress();
    if (alternative != 0 && alternative >= bootBuffer->getStartAddress())
        copyIntoBuffer(*bootBuffer, alternative, bytes);
    config->setData(QByteArray());
    config->setStartAddress(section->getStartAddress());
}

void MemoryManager::getFromMemory(QByteArray *out, uint32_t address) const
{
    if (!out || out->isEmpty() || !m_descriptor)
        return;
    const uint64_t w = width();
    const uint64_t outStart = uint64_t(address) * w;
    const uint64_t outEnd = outStart + uint64_t(out->size());
    for (MemoryTypes type : m_descriptor->getSectors()) {
        if (type == DBG_JUMP || type == DBG_EXEC)
            continue;
        const MemorySection *section = getSection(type);
        const MemoryBuffer *buffer = getBuffer(type);
        if (!buffer || !overlapsSection(*section, outStart, uint64_t(out->size())))
            continue;
        // The part of out that lies in the section, and of that the part the buffer holds.
        const uint64_t sectionStart = uint64_t(section->getStartAddress()) * w;
        const uint64_t sectionEnd = sectionStart + section->getSize();
        const uint64_t bufferStart = uint64_t(buffer->getStartAddress()) * w;
        const uint64_t bufferEnd = bufferStart + uint64_t(buffer->getData().size());
        const uint64_t from = std::max({outStart, sectionStart, bufferStart});
        const uint64_t to = std::min({outEnd, sectionEnd, bufferEnd});
        if (from >= to)
            continue;
        std::memcpy(out->data() + (from - outStart),
                    buffer->getData().constData() + (from - bufferStart), size_t(to - from));
    }
}

void MemoryManager::appendEmptyWords(QByteArray &bytes, int size, MemoryTypes type) const
{
    if (size > bytes.size())
        appendPattern(bytes, uint64_t(size - bytes.size()), emptyWordOf(type));
}

void MemoryManager::fillBufferWithEmptyWords(MemoryTypes type)
{
    const MemorySection *section = getSection(type);
    MemoryBuffer *buffer = getBuffer(type);
    if (!section || !buffer)
        return;
    appendEmptyWords(buffer->getData(), int(section->getSize()), type);
}

void MemoryManager::fillBuffersWithEmptyWords(bool onlyCreate)
{
    if (!m_descriptor)
        return;
    for (MemoryTypes type : m_descriptor->getSectors()) {
        if (!getBuffer(type)) {
            setBuffer(type, new MemoryBuffer(QByteArray(), 0));
            getBuffer(type)->setEmptyWord(emptyWordOf(type));
        }
        if (!onlyCreate)
            fillBufferWithEmptyWords(type);
        getBuffer(type)->setStartAddress(getSection(type)->getStartAddress());
    }
}

MemoryBuffer *MemoryManager::getBuffer(MemoryTypes type) const
{
    return m_buffers.value(type).data();
}

void MemoryManager::setBuffer(MemoryTypes type, MemoryBuffer *buffer)
{
    if (type == CONFIG)
        m_configIsDefault = false;
    // A buffer this image already owns keeps its one owner: a second QSharedPointer of the same
    // buffer would free it twice.
    if (buffer) {
        for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) {
            if (it.value().data() == buffer) {
                m_buffers.insert(type, it.value());
                m_held.remove(type);
                return;
            }
        }
    }
    m_buffers.insert(type, QSharedPointer<MemoryBuffer>(buffer));
    m_held.remove(type);
}

void MemoryManager::detachBuffers()
{
    // Types that share one buffer go on sharing one copy.
    QHash<const MemoryBuffer *, QSharedPointer<MemoryBuffer>> copies;
    for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
        if (!it.value())
            continue;
        QSharedPointer<MemoryBuffer> &copy = copies[it.value().data()];
        if (!copy)
            copy = QSharedPointer<MemoryBuffer>::create(*it.value());
        it.value() = copy;
    }
}

MemorySection *MemoryManager::getSection(MemoryTypes type) const
{
    return m_descriptor ? m_descriptor->getSector(type) : nullptr;
}

void MemoryManager::removeTrailingEmptyWords(QByteArray &bytes) const
{
    const uint32_t word = m_descriptor ? m_descriptor->getEmptyWord() : MemoryBuffer::kErasedWord;
    const char pattern[4] = {char(word & 0xFF), char((word >> 8) & 0xFF), char((word >> 16) & 0xFF),
                             char((word >> 24) & 0xFF)};
    qsizetype size = bytes.size();
    while (size >= 4 && std::memcmp(bytes.constData() + size - 4, pattern, 4) == 0)
        size -= 4;
    bytes.truncate(size);
}

QByteArray MemoryManager::getBufferWithoutEmptyWords(MemoryTypes type) const
{
    const MemoryBuffer *buffer = getBuffer(type);
    if (!buffer || type == DEVICE_ID)
        return QByteArray();
    QByteArray bytes = buffer->getData();
    if (type != CONFIG && type != USER_ID)
        removeTrailingEmptyWords(bytes);
    return bytes;
}

QByteArray MemoryManager::getEntireMemoryBuffer() const
{
    QByteArray result;
    if (!m_descriptor)
        return result;
    const QList<const MemorySection *> sorted = m_descriptor->getSortedSectors();
    if (sorted.isEmpty())
        return result;

    const uint64_t w = width();
    auto byteOffset = [w](const MemorySection *section) {
        return uint64_t(section->getStartAddress()) * w;
    };
    const uint64_t first = byteOffset(sorted.first());
    uint64_t base = first;
    for (const MemorySection *section : sorted) {
        if (!section->isSeparate()) {
            base = byteOffset(section);
            break;
        }
    }

    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const MemorySection *section = sorted.at(i);
        const MemoryBuffer *buffer = getBuffer(section->getType());
        if (section->isSeparate() || !buffer || buffer->getData().isEmpty())
            continue;
        const uint64_t offset = byteOffset(section);
        if (i != 0 && uint64_t(result.size()) < offset - first) {
            const uint64_t target = offset - base;
            if (uint64_t(result.size()) < target)
                appendPattern(result, target - uint64_t(result.size()),
                              m_descriptor->getEmptyWord());
        }
        result.append(buffer->getData());
    }

    const MemorySection *config = getSection(CONFIG);
    if (config && first + uint64_t(result.size()) <= byteOffset(config))
        return result;
    removeTrailingEmptyWords(result);
    return result;
}

bool MemoryManager::isSourceLoaded() const
{
    if (!m_descriptor)
        return false;
    for (MemoryTypes type : m_descriptor->getSectors()) {
        const MemoryBuffer *buffer = getBuffer(type);
        if (!buffer || buffer->getData().isEmpty())
            continue;
        // The default configuration words a file load put in are no data of the file's.
        if (type == CONFIG && m_configIsDefault
            && buffer->getData() == m_descriptor->getConfigMaskEmpty())
            continue;
        return true;
    }
    return false;
}

int MemoryManager::loadFile(const QString &path, QByteArray &out)
{
    // The auxiliary files are the pack's (executives): read as the pack's files are trusted.
    QByteArray bytes;
    const FileTrust::Problem read = McuInfo::readPackFile(path, &bytes, kMaxImageFileSize);
    if (read.fault == FileTrust::Fault::Size) {
        qCWarning(coredllCategory).noquote() << read.what + QStringLiteral("; not read");
        return Status::ImageFileInvalid;
    }
    // Any other refusal is said as it is for every file of a pack.
    if (!read.isEmpty()) {
        McuInfo::refuseDataFile(path, read);
        return Status::ImageFileOpenFailed;
    }
    if (kindOf(path, bytes, true) == FileKind::RawBinary) {
        out.append(bytes);
        return Status::Success;
    }
    BinaryConverter converter;
    QByteArray image;
    converter.GenerateBinFromHex(bytes, nullptr, image, kAuxiliaryFillWord);
    if (converter.hasError()) {
        qCWarning(coredllCategory, "%s is not a valid Intel HEX file: %s", qPrintable(path),
                  qPrintable(converter.errorString()));
        return Status::ImageFileInvalid;
    }
    out.append(image);
    return Status::Success;
}

bool MemoryManager::convertHex(QByteArray &bytes, uint32_t &startAddress, ByteRanges &defined)
{
    BinaryConverter converter;
    QByteArray image;
    const uint32_t lowest
            = converter.GenerateBinFromHex(bytes, nullptr, image, m_descriptor->getEmptyWord());
    if (!acceptHex(converter, image, lowest, startAddress))
        return false;
    bytes = image;
    defined = converter.dataRanges();
    return true;
}

bool MemoryManager::convertHex(QFile &file, QByteArray &image, uint32_t &startAddress,
                               ByteRanges &defined)
{
    BinaryConverter converter;
    const uint32_t lowest
            = converter.GenerateBinFromHex(&file, nullptr, image, m_descriptor->getEmptyWord());
    if (!acceptHex(converter, image, lowest, startAddress))
        return false;
    defined = converter.dataRanges();
    return true;
}

bool MemoryManager::acceptHex(const BinaryConverter &converter, QByteArray &image, uint32_t lowest,
                              uint32_t &startAddress)
{
    if (converter.hasError()) {
        qCWarning(coredllCategory, "Intel HEX refused: %s", qPrintable(converter.errorString()));
        m_loadProblem = converter.errorString();
        return false;
    }
    m_nothingLandsReason = whyNothingLands(converter);
    const uint32_t fillWord = m_descriptor->getEmptyWord();
    // Intel HEX counts bytes; the map counts addresses of its width. An image that starts inside
    // an address gets the erased bytes of that address's beginning in front, so that it starts on
    // a whole address.
    const uint32_t lead = lowest % width();
    if (lead != 0) {
        QByteArray front(qsizetype(lead), Qt::Uninitialized);
        for (uint32_t i = 0; i < lead; ++i)
            front[i] = char((fillWord >> (8 * ((lowest - lead + i) % 4))) & 0xFF);
        image.prepend(front);
    }
    // An image that ends inside an address is completed with that address's erased bytes.
    const uint32_t tail = uint32_t(image.size()) % width();
    if (tail != 0) {
        const uint32_t next = lowest - lead + uint32_t(image.size());
        for (uint32_t i = 0; i < width() - tail; ++i)
            image.append(char((fillWord >> (8 * ((next + i) % 4))) & 0xFF));
    }
    startAddress = lowest / width();
    return true;
}

uint32_t MemoryManager::lowestSectionStart() const
{
    uint32_t lowest = 0xFFFFFFFF;
    for (MemoryTypes type : m_descriptor->getSectors()) {
        if (type != DEVICE_ID)
            lowest = std::min(lowest, getSection(type)->getStartAddress());
    }
    return lowest;
}

void MemoryManager::replaceContents(const QByteArray &image, uint32_t startAddress,
                                    const ByteRanges &defined)
{
    // Files may carry data for areas this part has not got; they are left out, but not unseen.
    // Once some of it is data, every byte the file defines there is counted.
    // The caller reports them, once, as refused or as left out (getLeftOutBytes).
    const Dropped dropped = countDroppedBytes(*m_descriptor, width(), image,
                                              uint64_t(startAddress) * width(), defined);
    unloadMemoryBuffer();
    if (dropped.lost != 0)
        m_leftOut = {dropped.defined, dropped.first, dropped.last};
    // Data past the end of the flash cannot be written: the image must not pass as complete.
    m_dataBeyondCode = dropped.lostBeyondCode != 0;
    if (m_dataBeyondCode) {
        m_loadProblem = dropped.definedBeyondCode == 1
                ? QStringLiteral("1 byte of the file lies past the end of the program memory")
                : QStringLiteral("%1 bytes of the file lie past the end of the program memory")
                          .arg(dropped.definedBeyondCode);
    }
    createDefaultConfigBuffer();
    addToMemory(&image, startAddress);
    // The file's data are the bytes its records give, not the fill between them.
    for (MemoryTypes type : m_descriptor->getSectors()) {
        if (type != DBG_JUMP && type != DBG_EXEC)
            m_held.insert(type, defined);
    }
    // Configuration words the file does not give are the part's defaults, not the file's data.
    m_configIsDefault = !definesBytesIn(*m_descriptor, width(), CONFIG, defined);
}

QString MemoryManager::describeLeftOut(const LeftOut &leftOut)
{
    const auto hex = [](uint64_t address) {
        return QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0'));
    };
    if (leftOut.count == 1)
        return QStringLiteral("1 byte of the file lies outside every memory section of the part, "
                              "at %1")
                .arg(hex(leftOut.first));
    return QStringLiteral("%1 bytes of the file lie outside every memory section of the part, "
                          "from %2 to %3")
            .arg(leftOut.count)
            .arg(hex(leftOut.first), hex(leftOut.last));
}

bool MemoryManager::loadSourceFile(QByteArray &bytes, InputType type)
{
    // Without a map nothing can be placed; with an unknown type nothing is read. Neither is a
    // load, and neither empties the image.
    m_loadProblem.clear();
    if (!m_descriptor) {
        m_loadProblem = QStringLiteral("no memory map to place the file in");
        return false;
    }
    uint32_t startAddress = 0;
    ByteRanges defined;
    switch (type) {
    case IntelHex:
        if (!convertHex(bytes, startAddress, defined))
            return false;
        replaceContents(bytes, startAddress, defined);
        explainNothingLoaded();
        return true;
    case RawBinary:
        if (bytes.startsWith(kElfSignature)) {
            m_loadProblem = QStringLiteral("an ELF file, not a raw binary image: convert it, e.g. "
                                           "`objcopy -O ihex firmware.elf firmware.hex`");
            return false;
        }
        // Every byte of a raw image is the file's.
        startAddress = lowestSectionStart();
        if (!bytes.isEmpty()) {
            const quint64 first = quint64(startAddress) * width();
            defined.append({first, first + quint64(bytes.size())});
        }
        break;
    default:
        return false;
    }
    replaceContents(bytes, startAddress, defined);
    return true;
}

bool MemoryManager::loadSourceFile(const QString &path)
{
    m_loadProblem.clear();
    if (!QFileInfo::exists(path)) {
        qCDebug(coredllCategory, "file doesn't exist");
        m_loadProblem = QStringLiteral("the file does not exist");
        return false;
    }
    QThread::msleep(kSettleBeforeOpenMs);
    QFile file(path);
    if (isTooLargeForAnImage(file)) {
        m_loadProblem = QStringLiteral("the file is larger than any memory image can be");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(coredllCategory, "Could not open source file!");
        m_loadProblem = QStringLiteral("the file cannot be read");
        return false;
    }
    // A file saved as Intel HEX under another name (the save writes HEX for every name but
    // ".bin") is recognised by its first line, and then must parse whole.
    if (kindOf(path, file.peek(kFirstLinePeekBytes), false) == FileKind::RawBinary) {
        QByteArray bytes = file.readAll();
        return loadSourceFile(bytes, RawBinary);
    }
    if (!m_descriptor) {
        m_loadProblem = QStringLiteral("no memory map to place the file in");
        return false;
    }
    // Intel HEX is read as it streams in, never held whole; the image changes only when the
    // whole file has been read without a fault.
    QByteArray image;
    uint32_t startAddress = 0;
    ByteRanges defined;
    if (!convertHex(file, image, startAddress, defined))
        return false;
    file.close();
    replaceContents(image, startAddress, defined);
    explainNothingLoaded();
    return true;
}

void MemoryManager::explainNothingLoaded()
{
    if (!isSourceLoaded() && m_loadProblem.isEmpty())
        m_loadProblem = m_nothingLandsReason;
    m_nothingLandsReason.clear();
}

void MemoryManager::unloadMemoryBuffer()
{
    m_dataBeyondCode = false;
    m_configIsDefault = false;
    m_leftOut = {};
    m_held.clear();
    for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
        if (it.key() == DBG_JUMP || it.key() == DBG_EXEC)
            continue;
        it.value()->setData(QByteArray());
        if (const MemorySection *section = getSection(it.key()))
            it.value()->setStartAddress(section->getStartAddress());
    }
}

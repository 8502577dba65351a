// libFuzzer target for the Intel HEX reader. Besides crashes and sanitizer reports it checks that
// a refused text leaves the output alone, and that an accepted one survives a trip through the
// writer and back unchanged.

#include "binaryconverter.h"
#include "intelhexreader.h"

#include <QByteArray>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Larger images are legal but make every run slow; their reading is covered by the span check.
constexpr quint64 kLargestImageChecked = quint64(1) << 20;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz-hexreader: %s\n", what);
        std::abort();
    }
}

// Random bytes almost never carry a right checksum, so the reader would rarely get past it. An
// input that starts with '!' has its checksums set right before reading (each line of an even
// number of hex digits after ':' gets its last two digits replaced), which lets the fuzzer explore
// record types, counts and addresses.
QByteArray withChecksumsSet(const char *data, qsizetype size)
{
    QByteArray text(data, size);
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype last = lineEnd;
        while (last > lineStart && (text[last - 1] == '\r' || text[last - 1] == ' '))
            --last;
        const QByteArray digits = text.mid(lineStart + 1, last - lineStart - 1);
        const QByteArray bytes = QByteArray::fromHex(digits);
        const bool allHex = bytes.size() * 2 == digits.size()
                && bytes.toHex().compare(digits, Qt::CaseInsensitive) == 0;
        if (text[lineStart] == ':' && !bytes.isEmpty() && allHex) {
            quint8 sum = 0;
            for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
                sum = quint8(sum + quint8(bytes[i]));
            text.replace(last - 2, 2, QByteArray(1, char(quint8(-sum))).toHex().toUpper());
        }
        lineStart = lineEnd + 1;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Not copied unless rewritten, and so not NUL-terminated: a read past the input's end shows up
    // in AddressSanitizer.
    const char *chars = reinterpret_cast<const char *>(data);
    const QByteArray text = size > 0 && chars[0] == '!'
            ? withChecksumsSet(chars + 1, qsizetype(size) - 1)
            : QByteArray::fromRawData(chars, qsizetype(size));

    IntelHexReader reader;
    if (!reader.read(text)) {
        check(!reader.errorString().isEmpty(), "refused without a reason");
        BinaryConverter converter;
        QByteArray image("kept");
        check(converter.GenerateBinFromHex(text, nullptr, image, 0xFFFFFFFF)
                      == BinaryConverter::kInvalidAddress,
              "refused text gave an address");
        check(converter.hasError(), "refused text left no error");
        check(image == "kept", "refused text changed the output");
        return 0;
    }
    check(reader.span() <= IntelHexReader::kMaxSpan, "span over the cap accepted");
    if (reader.span() > kLargestImageChecked)
        return 0;

    BinaryConverter converter;
    QByteArray image;
    const unsigned int lowest = converter.GenerateBinFromHex(text, nullptr, image, 0x00003FFF);
    check(!converter.hasError(), "converter refused what the reader accepted");
    check(lowest == reader.lowestAddress(), "converter and reader disagree on the address");
    check(quint64(image.size()) == reader.span(), "image size differs from the span");
    if (image.isEmpty())
        return 0;

    QByteArray written;
    {
        QTextStream stream(&written);
        check(converter.AppendBufferToHex(stream, &image, lowest), "writer refused the image");
        check(converter.FinalizeHexFile(stream), "writer could not finish");
    }
    QByteArray again;
    check(converter.GenerateBinFromHex(written, nullptr, again, 0xFFFFFFFF) == lowest,
          "written file reads back at another address");
    check(again == image, "written file reads back with other bytes");
    return 0;
}

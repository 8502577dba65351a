// libFuzzer target for the Intel HEX reader. Besides crashes and sanitizer reports it checks that
// a refused text leaves the output alone, that reading the text as it streams in, a few bytes at a
// time, comes to the same verdict, reason and image as reading it whole, and that an accepted text
// survives a trip through the writer and back unchanged.

#include "binaryconverter.h"
#include "intelhexreader.h"
#include "trickledevice.h"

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

// Reads the text as a stream in pieces of a size the text chooses; checks it against the reader
// that held it whole.
void checkStream(const QByteArray &text, const IntelHexReader &whole, bool accepted,
                 const QByteArray &image)
{
    const qint64 piece = text.isEmpty() ? 1 : 1 + quint8(text.back()) % 61;
    TrickleDevice device(text, piece);
    IntelHexReader streamed;
    QByteArray out("kept");
    check(streamed.readDevice(device, 0x00003FFF, out) == accepted,
          "streamed and whole texts got different verdicts");
    check(streamed.errorString() == whole.errorString(),
          "streamed and whole texts were refused for different reasons");
    check(out == (accepted ? image : QByteArray("kept")), "streamed image differs");
    check(!accepted || streamed.lowestAddress() == whole.lowestAddress(),
          "streamed image starts elsewhere");
}

// Whether the lines before a refused text's fault span a small image: a stream decodes that much
// before it stops, and large images make every run slow.
bool smallBeforeFault(const QByteArray &text, const QString &error)
{
    const int line = error.mid(5, error.indexOf(QLatin1Char(':')) - 5).toInt();
    qsizetype end = 0;
    for (int i = 1; i < line && end >= 0; ++i) {
        end = text.indexOf('\n', end);
        if (end >= 0)
            ++end;
    }
    if (end < 0)
        end = text.size();
    IntelHexReader before;
    return before.read(text.left(end) + "\n:00000001FF\n")
            && before.span() <= kLargestImageChecked;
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
        if (smallBeforeFault(text, reader.errorString()))
            checkStream(text, reader, false, image);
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
    checkStream(text, reader, true, reader.image(0x00003FFF));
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

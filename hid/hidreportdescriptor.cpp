/*
 * Computes the longest input report by walking the descriptor item by item. Global items change a
 * running state of size, count and report id; each Input item adds size times count bits to the
 * sum kept for the current id. The largest sum, rounded up to bytes, is the result. Reading stops
 * at a cut-off item and keeps the sums made so far.
 */
#include "hidreportdescriptor.h"

#include <QMap>
#include <QVector>

#include <limits>
#include <utility>

namespace {

// Item prefix (HID 1.11, 6.2.2.2): bits 0-1 size code, bits 2-3 type, bits 4-7 tag.
constexpr quint8 kLongItemPrefix = 0xFE;
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;
constexpr int kTagInput = 0x8;
constexpr int kTagReportSize = 0x7;
constexpr int kTagReportId = 0x8;
constexpr int kTagReportCount = 0x9;
constexpr int kTagPush = 0xA;
constexpr int kTagPop = 0xB;

// A report is never longer than this; it keeps the sums far from overflow on hostile values.
constexpr quint64 kMaxReportBits = quint64(1) << 32;

struct GlobalState
{
    quint64 reportSize = 0;
    quint64 reportCount = 0;
    quint32 reportId = 0;
};

} // namespace

int HidReportDescriptor::maxInputReportLength(const QByteArray &descriptor)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(descriptor.constData());
    const int length = int(descriptor.size());
    GlobalState state;
    QVector<GlobalState> stack;
    QMap<quint32, quint64> inputBits;

    int position = 0;
    while (position < length) {
        const quint8 prefix = bytes[position];
        if (prefix == kLongItemPrefix) {
            // bDataSize, bLongItemTag, data: nothing in a long item describes report layout.
            if (position + 1 >= length)
                break;
            // Prefix, size byte and tag byte make 3, then the data follows.
            position += 3 + bytes[position + 1];
            continue;
        }
        const int sizeCode = prefix & 0x3;
        // Size codes 0, 1 and 2 are byte counts, but 3 stands for 4 bytes.
        const int dataSize = sizeCode == 3 ? 4 : sizeCode;
        const int type = (prefix >> 2) & 0x3;
        const int tag = (prefix >> 4) & 0xF;
        if (position + 1 + dataSize > length)
            break;
        quint32 value = 0;
        // Data is little-endian: bytes 00 04 give 0x04 << 8 = 1024.
        for (int i = 0; i < dataSize; ++i)
            value |= quint32(bytes[position + 1 + i]) << (8 * i);
        position += 1 + dataSize;

        if (type == kTypeGlobal) {
            switch (tag) {
            case kTagReportSize:
                state.reportSize = value;
                break;
            case kTagReportCount:
                state.reportCount = value;
                break;
            case kTagReportId:
                state.reportId = value;
                break;
            case kTagPush:
                stack.append(state);
                break;
            case kTagPop:
                // A Pop without a matching Push leaves the state as it is.
                if (!stack.isEmpty())
                    state = stack.takeLast();
                break;
            default:
                break;
            }
        } else if (type == kTypeMain && tag == kTagInput) {
            quint64 &bits = inputBits[state.reportId];
            // Both factors come from 32-bit values, so their product plus a capped sum fits in 64
            // bits. Size 8 and count 1024 add 8192 bits.
            bits = qMin(kMaxReportBits, bits + state.reportSize * state.reportCount);
        }
    }

    quint64 longest = 0;
    // Partial bytes count whole: 12 bits give (12 + 7) / 8 = 2.
    for (quint64 bits : std::as_const(inputBits))
        longest = qMax(longest, (bits + 7) / 8);
    return int(qMin<quint64>(longest, quint64(std::numeric_limits<int>::max())));
}

/*
 * Turns the bytes of an extended transfer into a list of units and builds its reply. parse checks
 * each length before reading and runs nothing itself, so a caller that acts only on true never
 * works on a partly read request.
 */
#include "simtransferunits.h"

#include <QtEndian>

namespace {
quint32 wordAt(const QByteArray &bytes, int offset, int width)
{
    quint32 word = 0;
    for (int i = 0; i < width; ++i)
        word |= quint32(quint8(bytes.at(offset + i))) << (8 * i);
    return word;
}
} // namespace

bool SimTransferUnits::parse(const QByteArray &command, int &width, QList<Unit> &units)
{
    // A failure further on can leave the units read so far in the list.
    units.clear();
    if (command.size() < kHeaderLength)
        return false;
    const int count = qFromLittleEndian<quint16>(command.constData() + 1);
    width = quint8(command.at(3));
    if (width < 1 || width > kMaxWidth)
        return false;
    int at = kHeaderLength;
    for (int unit = 0; unit < count; ++unit) {
        if (at + 2 > command.size())
            return false;
        Unit next{quint8(command.at(at)), quint8(command.at(at + 1)), 0};
        at += 2;
        if (next.request & kCarriesData) {
            // With width 2, request 0x05 carries four bytes and 0x04 two; without bit 2 none are
            // taken.
            const int valueLength = (next.request & kValueIs32Bit) ? 4 : width;
            if (at + valueLength > command.size())
                return false;
            next.value = wordAt(command, at, valueLength);
            at += valueLength;
        }
        units.append(next);
    }
    return true;
}

QByteArray SimTransferUnits::reply(int count, const QByteArray &data)
{
    QByteArray bytes(3, '\0');
    bytes[0] = char(kCommandId);
    qToLittleEndian<quint16>(quint16(count), bytes.data() + 1);
    return bytes + data;
}

void SimTransferUnits::appendWord(QByteArray &bytes, quint32 word, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.append(char((word >> (8 * i)) & 0xFF));
}

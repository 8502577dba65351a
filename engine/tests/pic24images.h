#pragma once

// Images of PIC24/dsPIC memories for the tests: instructions in their 4-byte image slots
// (low, middle, high byte, then 0), 16-bit data words one per slot, and the cells of the
// simulated part they program.

#include "picsimpart.h"

#include <QByteArray>
#include <QVector>

namespace Pic24Test {

// `count` instructions of pattern data.
inline QByteArray instructions(int count, int seed)
{
    QByteArray bytes;
    const QByteArray pattern = PicTest::patternBytes(3 * count, seed);
    for (int i = 0; i < count; ++i)
        bytes.append(pattern.mid(3 * i, 3)).append('\0');
    return bytes;
}

inline QByteArray erasedInstructions(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append("\xFF\xFF\xFF\x00", 4);
    return bytes;
}

inline QByteArray dataWords(int count, int seed)
{
    QByteArray bytes;
    const QByteArray pattern = PicTest::patternBytes(2 * count, seed);
    for (int i = 0; i < count; ++i)
        bytes.append(pattern.mid(2 * i, 2)).append(2, '\0');
    return bytes;
}

// The cells an image of instructions (or data words) programs.
inline QVector<quint32> cellsOf(const QByteArray &image)
{
    QVector<quint32> cells;
    for (int i = 0; i + 3 < image.size(); i += 4)
        cells << (quint8(image.at(i)) | quint8(image.at(i + 1)) << 8
                  | quint8(image.at(i + 2)) << 16);
    return cells;
}

} // namespace Pic24Test

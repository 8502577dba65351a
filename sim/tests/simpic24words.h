#pragma once

// What the simulated PIC24 tests build their parts and raw instruction lists from: a region of
// 24-bit cells two addresses apart, the SIX and REGOUT codes, and the instruction words the
// programming algorithms send.

#include <QJsonObject>
#include <QtGlobal>

namespace SimPic24Words {

constexpr quint8 kSix = 0x0, kRegout = 0x1;
constexpr quint32 kEnterKey = 0x4D434851;
constexpr quint32 kNop = 0x000000;

inline QJsonObject region(const char *kind, int start, int cells, const char *mask,
                          int rowCells = 0)
{
    return {{"kind", kind}, {"start", start}, {"cells", cells}, {"step", 2},
            {"mask", mask}, {"rowCells", rowCells}};
}

// MOV #k16, Wn.
inline quint32 movLiteral(quint16 k, int w)
{
    return 0x200000 | quint32(k) << 4 | quint32(w);
}
// MOV Wn, f.
inline quint32 movToFile(int w, quint16 f)
{
    return 0x880000 | quint32(f >> 1) << 4 | quint32(w);
}
// MOV f, Wn.
inline quint32 movFromFile(quint16 f, int w)
{
    return 0x800000 | quint32(f >> 1) << 4 | quint32(w);
}

} // namespace SimPic24Words

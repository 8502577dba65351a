#pragma once

// What the simulated PIC24 tests build their parts and raw instruction lists from: a region of
// 24-bit cells two addresses apart, the SIX and REGOUT codes, the instruction words the
// programming algorithms send, and a bench that brings the part in with a key and runs
// instruction lists on it.

#include "simpic24coremodel.h"
#include "simpicbench.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QtGlobal>

namespace SimPic24Words {

constexpr quint8 kSix = 0x0, kRegout = 0x1;
constexpr quint32 kEnterKey = 0x4D434851;
constexpr quint32 kNop = 0x000000;

inline QJsonObject region(const char *kind, int start, int cells, const char *mask,
                          int rowCells = 0)
{
    return {{"kind", kind}, {"start", start}, {"cells", cells},
            {"step", 2},    {"mask", mask},   {"rowCells", rowCells}};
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

// A simulated PIC24 of `config`, powered by the probe, reset released.
class SimPic24Bench : public SimPicBench
{
public:
    explicit SimPic24Bench(const SimPicPartConfig &config)
        : SimPicBench(config, std::make_unique<SimPic24CoreModel>(config))
    {
        output(13, true);
    }

    // Reset held, the key, the release.
    void enter(quint32 key)
    {
        reset(1);
        configure(0, 32);
        send(hex("05 0100 04 00 00000000 04 00") + u32(key));
        reset(0);
    }
    // One extended transfer of SIX units (4-byte values), a REGOUT after them when asked; the
    // data bytes of the reply.
    QByteArray run(const QList<quint32> &words, bool registerOut)
    {
        QByteArray body;
        for (const quint32 word : words)
            body.append(char(12)).append(char(kSix)).append(u32(word));
        if (registerOut)
            body.append(char(10)).append(char(kRegout));
        QByteArray header = hex("05 0000 04 00 00000000");
        qToLittleEndian<quint16>(quint16(words.size() + (registerOut ? 1 : 0)), header.data() + 1);
        return send(header + body).mid(3);
    }
    SimPic24CoreModel &model()
    {
        SimPic24CoreModel *out = nullptr;
        port().withModel([&](SimIcspModel &m) { out = &static_cast<SimPic24CoreModel &>(m); });
        return *out;
    }
    QVector<quint32> cells(SimPicPartConfig::RegionKind kind) { return model().cells(kind); }
    QStringList errors() { return port().events().filter(QRegularExpression("^error")); }
};

} // namespace SimPic24Words

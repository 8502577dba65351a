#pragma once

// Images of PIC24/dsPIC memories for the tests: instructions in their 4-byte image slots
// (low, middle, high byte, then 0), 16-bit data words one per slot, and the cells of the
// simulated part they program.

#include "pic/common/picprogrammingfactories.h"
#include "pic/entry/programmingentryinterface.h"
#include "pic/common/programminginterfacepic16.h"
#include "picsimpart.h"
#include "simicspmodel.h"
#include "simpic24coremodel.h"

#include <memory>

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

// The algorithm and the Vdd-first entry the MCU's pack names, in program mode.
inline std::unique_ptr<ProgrammingInterfacePic16> enter(PicSimPart &part, const QString &mcu)
{
    QString error;
    if (!part.start(mcu, &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<ProgrammingInterfacePic16> pic(
            createProgrammingInterfacePic16(&part.device(), nullptr));
    if (!pic)
        return nullptr;
    pic->setProtocol(&part.channel());
    pic->setProgrammingEntry(createProgrammingEntry(PicEntryVddFirst, &part.device(), nullptr));
    if (pic->enterProgrammingMode(3) != 0)
        return nullptr;
    return pic;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The executive memory holding `image`, erased beyond it.
inline QVector<quint32> executiveCells(PicSimPart &part, const QByteArray &image)
{
    QVector<quint32> cells = part.cells(SimPicPartConfig::RegionKind::DebugExecutive);
    cells.fill(0xFFFFFF);
    const QVector<quint32> programmed = cellsOf(image);
    std::copy(programmed.cbegin(), programmed.cend(), cells.begin());
    return cells;
}

inline void setCells(PicSimPart &part, SimPicPartConfig::RegionKind kind, const QVector<quint32> &cells)
{
    part.port().withModel([&](SimIcspModel &model) { model.memory().setCells(kind, cells); });
}

inline void setBusyPolls(PicSimPart &part, int polls)
{
    part.port().withModel([polls](SimIcspModel &model) {
        static_cast<SimPic24CoreModel &>(model).setBusyPolls(polls);
    });
}

// The adapter requests that carry `bytes`.
inline int requestsWith(PicSimPart &part, const QByteArray &bytes)
{
    int count = 0;
    for (const QByteArray &request : part.adapterRequests())
        count += request.contains(bytes) ? 1 : 0;
    return count;
}

// The part's errors, less those of a presence check while no executive runs (the part ignores
// it: the check finds none).
inline QStringList errors(PicSimPart &part)
{
    QStringList out;
    for (const QString &event : part.port().events().filter(QStringLiteral("error"))) {
        if (!event.contains(QStringLiteral("outside the executive"))
            && event != QStringLiteral("error no accepted executive image to run"))
            out << event;
    }
    return out;
}

} // namespace Pic24Test

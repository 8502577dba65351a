#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class MemoryManager;

// The erase sectors of a flash, from the MCU information's "Sectors" texts: "400[4]" is four
// sectors of 0x400 bytes (size hexadecimal, count decimal), "1000" one sector of 0x1000 bytes.
// Sectors follow one another from offset 0 of the flash in the order of the texts.
class BRISKTAP_CORE_EXPORT FlashSectorLayout
{
public:
    FlashSectorLayout() = default;
    // ARM packs give a list of texts.
    explicit FlashSectorLayout(const QStringList &texts);
    // RISC-V packs give one text with the runs separated by ';'.
    static FlashSectorLayout fromText(const QString &text, QChar separator = QLatin1Char(';'));

    // Every sector's offset from the flash base, ascending.
    QList<uint32_t> offsets() const { return m_offsets; }
    // Texts that describe no sector (malformed, a count below 1, or one the layout cannot hold
    // because it runs past the 32-bit address space), for the caller's warning.
    QStringList ignoredTexts() const { return m_ignored; }

    // The offsets o of the sectors that start inside [start, end] with both bounds inclusive:
    // (start - flashBase) <= o <= (end - flashBase), compared as unsigned 32-bit values.
    QList<uint32_t> sectorsInRange(uint32_t flashBase, uint32_t start, uint32_t end) const;
    // The sectors that start inside [start, start + length): nothing for a length of 0, so that
    // an image ending on a sector boundary does not take the next sector with it.
    QList<uint32_t> sectorsInSpan(uint32_t flashBase, uint32_t start, uint32_t length) const;

    // Bytes of an image that are erased, programmed and compared as one: the address of the
    // first and the bytes as the image has them.
    struct ImageRun
    {
        uint32_t address = 0;
        QByteArray bytes;
    };
    // The bytes of `image`'s `type` section (CODE unless told) that a sector erase, the write
    // after it and its verify cover. An image that holds every byte of its buffer is one run,
    // the buffer as it is. Otherwise each
    // run is of adjacent whole sectors that hold some of the image's data, with the bytes the
    // image does not hold in them erased: the other sectors keep what the flash has. Data that
    // no sector covers are runs of their own.
    QList<ImageRun> imageRuns(const MemoryManager &image, uint32_t flashBase,
                              MemoryTypes type = CODE) const;
    // Whether the write and the verify of `image` take its `type` buffer as it is, rather than
    // the runs of imageRuns: unless the image asks for its held sectors alone, or when it holds
    // every byte of its buffer.
    static bool coversWholeBuffer(const MemoryManager &image, MemoryTypes type = CODE);
    // The sectors that start inside the runs.
    QList<uint32_t> sectorsInRuns(uint32_t flashBase, const QList<ImageRun> &runs) const;

private:
    void addText(const QString &text);

    QList<uint32_t> m_offsets;
    QStringList m_ignored;
    uint64_t m_next = 0;
};

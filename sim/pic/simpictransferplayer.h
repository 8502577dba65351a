#pragma once

#include "simgenericportcommands.h"

#include <QByteArray>
#include <QList>

#include <functional>

// Plays one of the two data commands a PIC port takes, the extended transfer (0x05) and the
// transfer block (0x06), through the port's own unit handler, and builds the reply:
//   05|06 count16, then one word per reading unit: in a transfer every unit with request bit 1
//   (four bytes with bit 0, else the transfer's width); in a block every item with bit 1 and
//   without data, in the block's width.
// The whole request is read before any unit runs, so a malformed one changes nothing and is
// answered FF. A port's reply faults shorten the reply after the units have run.
class SimPicTransferPlayer
{
public:
    using Unit = SimGenericPortCommands::Unit;
    // Runs one unit and returns the word a reading unit answers. `width` is the transfer's word
    // width; a block item comes with 0, being framed by the block's width, not the port's.
    using UnitHandler = std::function<quint32(const Unit &unit, int width)>;

    // Plays `command` (0x05 or 0x06); false, with nothing run, when it is malformed.
    bool play(const QByteArray &command, const UnitHandler &run);

    // Reading units answered so far, and the block's word width.
    int count() const { return m_count; }
    int width() const { return m_width; }
    // Keeps only the first `words` words, the count telling no more.
    void keepWords(int words);
    // Keeps only the first `bytes` data bytes while the count still announces every word.
    void cutData(int bytes);
    // The reply: id count16 data, or FF for a malformed request.
    QByteArray reply() const;

private:
    void answer(quint32 word, int width);

    quint8 m_id = 0;
    bool m_valid = false;
    int m_width = 0;
    int m_count = 0;
    QByteArray m_data;
    QList<int> m_wordEnds; // where each word's bytes end in m_data
};

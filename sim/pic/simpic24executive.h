#pragma once

#include "simpicmemory.h"
#include "simpicpartconfig.h"

#include <QList>
#include <QStringList>

// The programming executive of a simulated PIC24: what runs after a release with the executive
// key when the executive memory holds an accepted image. Its first two instructions name the
// dialect: the part's magic pair for the E dialect, its F magic pair for the F dialect.
//
// Commands arrive as 16-bit frame words: (opcode << 12) | length, the length counting every word
// of the command; the command runs when its last word is in. Replies are 16-bit words read one
// by one; a read past the end of a reply gives 0x0000. A command that passes answers
// (0x10 | opcode) << 8 and then the reply length in words; a failed one the same first word
// with low byte 0x01.
//
//   SCHECK 0x0001                        -> 0x1000 0x0002 (both dialects)
//   READC  0x1003 (N << 8)|a23-16 a15-0  -> 0x1100 N+2, the low 16 bits of N cells from a on
//   READP  0x2004 N a23-16 a15-0         -> 0x1200 words, N instructions in packed pairs (an
//                                           odd last instruction as its low word and high byte)
//   PROGC  0x4004 a23-16 a15-0 w         -> 0x1400 0x0002 (the cell programmed with w)
//   PROGP  0x5000|(3+n) a23-16 a15-0 ... -> 0x1500 0x0002 (n packed words, n a multiple of 3)
//   ERASEB 0x7001                        -> 0x1700 0x0002 (program memory and configuration)
//   QBLANK 0xE005 n23-16 n15-0 a23-16 a15-0 -> 0x1AF0 (blank) or 0x1A0F, then 0x0002
// ERASEB is E only. The F dialect adds
//   PROG2W 0x3006 a23-16 a15-0 p0 p1 p2  -> 0x1300 0x0002 (two instructions as a packed pair)
//   QVER   0xB001                        -> 0x1Bvv 0x0002 (vv the version)
// and answers QBLANK with 0x1EF0 (blank) or 0x1E0F.
//
// Programming ANDs into the cells and fails when a cell then differs from the data (it was not
// erased). An unknown opcode or a wrong length fails. Not thread-safe: the port serialises calls.
class SimPic24Executive
{
public:
    enum class Fault {
        None,
        Reject, // the next command fails without doing anything
        Silent, // the next command does its work but gives no reply words
        WrongLength, // the next command passes but announces one reply word more than it has
    };

    enum class Dialect { None, E, F };
    // The version the F dialect's QVER answers.
    static constexpr quint8 kVersionF = 0x26;

    SimPic24Executive(const SimPicPartConfig &config, SimPicMemory &memory);

    // Whether the executive memory holds an image this part runs.
    bool isAccepted() const { return dialect() != Dialect::None; }
    // The dialect the executive memory's magic pair names.
    Dialect dialect() const;
    // Starts clean: no frame half received, no reply pending.
    void restart();
    // One frame word, carried in a unit of `width` bytes.
    void frameWord(quint16 word, int width, QStringList &events);
    quint16 replyWord();
    void setNextFault(Fault fault) { m_fault = fault; }

    // Reply words of a READP of `count` instructions, the header included.
    static int readpReplyWords(quint32 count);

private:
    void run(QStringList &events);
    quint32 cell(quint32 address) const;
    // Programs one cell; false when it then differs from `value` or lies outside memory.
    bool program(quint32 address, quint32 value);
    void reply(quint16 first, const QList<quint16> &more = {});

    const SimPicPartConfig &m_config;
    SimPicMemory &m_memory;
    QList<quint16> m_frame;
    int m_frameWidth = 0;
    QList<quint16> m_reply;
    int m_replied = 0;
    Fault m_fault = Fault::None;
};

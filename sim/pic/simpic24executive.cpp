/*
 * Acts as the programming executive, the program inside the part that answers commands sent as
 * 16-bit words. frameWord() collects words until the length in the first one is reached, then
 * run() carries the command out on the simulated memory and leaves a reply that replyWord() hands
 * out word by word. The dialect, read from the first two cells of the executive region for each
 * command, decides which opcodes are accepted. An armed fault alters the outcome of one command
 * and is then gone.
 */
#include "simpic24executive.h"

using Kind = SimPicPartConfig::RegionKind;

namespace {

// The opcode is the top four bits of a command's first word, and the low twelve are its length in
// words: 0x5063 is PROGP with 99 words.
enum Opcode : quint16 {
    Scheck = 0x0,
    Readc = 0x1,
    Readp = 0x2,
    Prog2w = 0x3,
    Progc = 0x4,
    Progp = 0x5,
    Eraseb = 0x7,
    Qver = 0xB,
    Qblank = 0xE,
};

// Commands of one dialect only.
bool inDialect(quint16 opcode, SimPic24Executive::Dialect dialect)
{
    // Lists only the exclusive opcodes. An unknown opcode passes here and is turned down by
    // expectedLength().
    switch (opcode) {
    case Eraseb:
        return dialect == SimPic24Executive::Dialect::E;
    case Prog2w:
    case Qver:
        return dialect == SimPic24Executive::Dialect::F;
    default:
        return true;
    }
}

QString name(quint16 opcode)
{
    switch (opcode) {
    case Scheck:
        return QStringLiteral("SCHECK");
    case Readc:
        return QStringLiteral("READC");
    case Readp:
        return QStringLiteral("READP");
    case Prog2w:
        return QStringLiteral("PROG2W");
    case Qver:
        return QStringLiteral("QVER");
    case Progc:
        return QStringLiteral("PROGC");
    case Progp:
        return QStringLiteral("PROGP");
    case Eraseb:
        return QStringLiteral("ERASEB");
    case Qblank:
        return QStringLiteral("QBLANK");
    default:
        return QStringLiteral("opcode %1").arg(opcode, 0, 16);
    }
}

// The length word each command must carry (PROGP: any 3 + a multiple of 3).
int expectedLength(quint16 opcode, int length)
{
    // The length in a frame has twelve bits and cannot be negative, so -1 makes the comparison in
    // run() fail for unknown opcodes and bad PROGP lengths.
    switch (opcode) {
    case Scheck:
    case Eraseb:
    case Qver:
        return 1;
    case Prog2w:
        return 6;
    case Readc:
        return 3;
    case Readp:
    case Progc:
        return 4;
    case Progp:
        return length > 3 && (length - 3) % 3 == 0 ? length : -1;
    case Qblank:
        return 5;
    default:
        return -1;
    }
}

} // namespace

SimPic24Executive::SimPic24Executive(const SimPicPartConfig &config, SimPicMemory &memory)
    : m_config(config)
    , m_memory(memory)
{ }

SimPic24Executive::Dialect SimPic24Executive::dialect() const
{
    // Worked out from the cells on each call, so erasing or rewriting the executive region takes
    // effect with the next command. A missing region or one with fewer than two cells gives None.
    const SimPicMemory::Region *region = m_memory.regionOf(Kind::DebugExecutive);
    if (!region || region->cells.size() < 2)
        return Dialect::None;
    const auto holds = [region](const QList<quint32> &magic) {
        return magic.size() >= 2 && region->cells.at(0) == magic.at(0)
                && region->cells.at(1) == magic.at(1);
    };
    if (holds(m_config.executiveMagic))
        return Dialect::E;
    return holds(m_config.executiveMagicF) ? Dialect::F : Dialect::None;
}

// Drops a half-received command as well as an unread reply; an armed fault stays.
void SimPic24Executive::restart()
{
    m_frame.clear();
    m_reply.clear();
    m_replied = 0;
}

// Counts the status and length words plus the packed data, three words per pair and two for a last
// single instruction. A count of 4 gives 2 + 6 = 8, a count of 3 gives 2 + 3 + 2 = 7.
int SimPic24Executive::readpReplyWords(quint32 count)
{
    return count % 2 == 0 ? int(3 * count / 2 + 2) : int((3 * count - 3) / 2 + 4);
}

void SimPic24Executive::frameWord(quint16 word, int width, QStringList &events)
{
    if (m_frame.isEmpty()) {
        m_frameWidth = width;
        // A new command drops what is left of the last reply.
        m_reply.clear();
        m_replied = 0;
    }
    m_frame.append(word);
    // A length of 0 or 1 runs on the first word. No command accepts 0, so run() answers that with
    // a failure.
    const int length = m_frame.first() & 0x0FFF;
    if (m_frame.size() >= qMax(1, length))
        run(events);
}

// Returns 0 when no reply is waiting or all of it has been read.
quint16 SimPic24Executive::replyWord()
{
    return m_replied < m_reply.size() ? m_reply.at(m_replied++) : 0;
}

quint32 SimPic24Executive::cell(quint32 address) const
{
    const SimPicMemory::Region *region = m_memory.regionAt(address);
    return region ? region->cells.at(region->index(address)) : 0;
}

// Reports whether the cell now holds the wanted value. Since bits can only go from 1 to 0, writing
// 0x0F0F over 0x00FF leaves 0x000F and returns false.
bool SimPic24Executive::program(quint32 address, quint32 value)
{
    SimPicMemory::Region *region = m_memory.regionAt(address);
    if (!region)
        return false;
    quint32 &target = region->cells[region->index(address)];
    const quint32 data = value & region->layout.mask;
    target &= data;
    return target == data;
}

void SimPic24Executive::reply(quint16 first, const QList<quint16> &more)
{
    m_reply = QList<quint16>{first} + more;
    m_replied = 0;
}

void SimPic24Executive::run(QStringList &events)
{
    // Copied and cleared first, so the next word from the probe starts a new command on every
    // return path.
    const QList<quint16> frame = m_frame;
    m_frame.clear();
    const quint16 opcode = frame.first() >> 12;
    const int length = frame.first() & 0x0FFF;
    // The status word has 1 in its top digit and the opcode in the next: PROGP answers 0x1500, or
    // 0x1501 on failure.
    const quint16 pass = quint16((0x10 | opcode) << 8);
    events << QStringLiteral("executive %1 0x%2 (%3-byte words)")
                      .arg(name(opcode))
                      .arg(frame.first(), 4, 16, QLatin1Char('0'))
                      .arg(m_frameWidth);
    // Taken and cleared before any check, so a fault is spent even on a command that is refused.
    const Fault fault = m_fault;
    m_fault = Fault::None;
    const Dialect current = dialect();
    // Past this point the frame has exactly the length its command needs, so the fixed indexes
    // used below are in range.
    if (expectedLength(opcode, length) != length || !inDialect(opcode, current)
        || fault == Fault::Reject) {
        events << QStringLiteral("executive %1 failed").arg(name(opcode));
        reply(quint16(pass | 0x01), {0x0002});
        return;
    }
    const auto address = [&frame](int at) {
        return (quint32(frame.at(at) & 0xFF) << 16 | frame.at(at + 1)) & 0xFFFFFE;
    };
    bool ok = true;
    QList<quint16> data;
    quint16 first = pass;
    switch (opcode) {
    case Scheck:
        data << 0x0002;
        break;
    case Readc: {
        const quint32 count = frame.at(1) >> 8;
        const quint32 start = (quint32(frame.at(1) & 0xFF) << 16 | frame.at(2)) & 0xFFFFFE;
        data << quint16(count + 2);
        for (quint32 i = 0; i < count; ++i)
            data << quint16(cell(start + 2 * i) & 0xFFFF);
        break;
    }
    case Readp: {
        const quint32 count = frame.at(1);
        const quint32 start = address(2);
        data << quint16(readpReplyWords(count));
        // Two 24-bit instructions travel in three words, with both upper bytes sharing the middle
        // one: 0x123456 and 0x789ABC become 0x3456, 0x7812, 0x9ABC.
        for (quint32 i = 0; i < count; i += 2) {
            const quint32 a = cell(start + 2 * i);
            if (i + 1 < count) {
                const quint32 b = cell(start + 2 * i + 2);
                data << quint16(a & 0xFFFF) << quint16((b >> 8 & 0xFF00) | (a >> 16 & 0xFF))
                     << quint16(b & 0xFFFF);
            } else {
                data << quint16(a & 0xFFFF) << quint16(a >> 16 & 0xFF);
            }
        }
        break;
    }
    case Progc:
        ok = program(address(1), frame.at(3));
        data << 0x0002;
        break;
    case Prog2w:
    case Progp: {
        const quint32 start = address(1);
        // i walks the frame and n counts instructions, which lie 2 addresses apart. program()
        // stands before `&& ok` so that the remaining words are still written after one has
        // failed.
        for (int i = 3, n = 0; i + 2 < frame.size(); i += 3, n += 2) {
            const quint32 low0 = frame.at(i), highs = frame.at(i + 1), low1 = frame.at(i + 2);
            ok = program(start + 2 * quint32(n), (highs & 0xFF) << 16 | low0) && ok;
            ok = program(start + 2 * quint32(n) + 2, (highs >> 8) << 16 | low1) && ok;
        }
        data << 0x0002;
        break;
    }
    case Eraseb:
        for (const Kind kind : {Kind::Program, Kind::Config}) {
            if (SimPicMemory::Region *region = m_memory.regionOf(kind))
                SimPicMemory::eraseAll(*region);
        }
        data << 0x0002;
        break;
    case Qver:
        first = quint16(pass | kVersionF);
        data << 0x0002;
        break;
    case Qblank: {
        const quint32 count = quint32(frame.at(1) & 0xFF) << 16 | frame.at(2);
        const quint32 start = address(3);
        // The scan stops at the first cell that differs from its region's mask, the value with all
        // implemented bits set.
        bool blank = true;
        // Addresses past the part's memory are not implemented and count as blank.
        for (quint32 i = 0; i < count && blank; ++i) {
            const SimPicMemory::Region *region = m_memory.regionAt(start + 2 * i);
            blank = !region
                    || region->cells.at(region->index(start + 2 * i)) == region->layout.mask;
        }
        // Replaces the usual status: the low byte is 0xF0 for blank and 0x0F for not blank, and
        // the upper byte depends on the dialect.
        if (current == Dialect::F)
            first = blank ? 0x1EF0 : 0x1E0F;
        else
            first = blank ? 0x1AF0 : 0x1A0F;
        data << 0x0002;
        break;
    }
    }
    if (!ok) {
        events << QStringLiteral("executive %1 failed").arg(name(opcode));
        first = quint16(pass | 0x01);
    }
    // Comes after the command has run, so memory has already changed and only the reply is
    // withheld.
    if (fault == Fault::Silent) {
        events << QStringLiteral("executive %1 silent").arg(name(opcode));
        m_reply.clear();
        m_replied = 0;
        return;
    }
    // The first data word is the reply length; it is raised by one while the words that follow
    // stay the same.
    if (fault == Fault::WrongLength && !data.isEmpty()) {
        events << QStringLiteral("executive %1 wrong length").arg(name(opcode));
        data[0] = quint16(data.at(0) + 1);
    }
    reply(first, data);
}
